/*
 * Turns each file operation into one request followed by a blocking wait for its reply. Nothing is
 * remembered between calls except the link and the timeout, so the open file is known only to the
 * host. Host status bytes are passed through as 0 to 255, which leaves negative results free for
 * failures detected here.
 */
#include "qv_files.h"

#include <stddef.h>

#define NAME_LIMIT QV_FILE_MAX_PAYLOAD

void qv_files_init(qv_files *files, const qv_link *link, uint16_t reply_ms)
{
    files->link = link;
    files->reply_ms = reply_ms;
}

/* Opening "a.txt" sends the escape byte, the command, 5, then the five characters without their
   terminator. With length 0 the payload is not read, so it may be NULL. */
static void send_request(const qv_link *link, uint8_t command, const uint8_t *payload, uint8_t length)
{
    uint8_t i;
    link->send(link->context, QV_FILE_ESCAPE);
    link->send(link->context, command);
    link->send(link->context, length);
    for (i = 0; i < length; ++i) {
        link->send(link->context, payload[i]);
    }
}

static void set_count(uint8_t *count, uint8_t value)
{
    if (count != NULL) {
        *count = value;
    }
}

/* Status and count; for a read then `count` data bytes, of which the first
 * `room` go to `data`. */
static int receive_reply(const qv_files *files, uint8_t *data, uint8_t room, int with_data, uint8_t *count)
{
    const qv_link *link = files->link;
    int status;
    int length;
    int byte;
    int i;

    /* Set first so that a reply missing its status or length reports 0. */
    set_count(count, 0);
    status = link->receive(link->context, files->reply_ms);
    if (status < 0) {
        return QV_FILE_NO_REPLY;
    }
    length = link->receive(link->context, files->reply_ms);
    if (length < 0) {
        return QV_FILE_NO_REPLY;
    }
    /* Here the second byte is the result count itself and no data follows it. */
    if (!with_data) {
        set_count(count, (uint8_t)length);
        return status;
    }
    /* Every announced byte is taken off the line, even past `room`; leftovers would otherwise be
       read as the next reply's status. If 10 bytes were wanted and 12 come, 10 are stored, 2 are
       dropped and the count is 10. */
    for (i = 0; i < length; ++i) {
        byte = link->receive(link->context, files->reply_ms);
        if (byte < 0) {
            /* Counts only bytes actually stored in `data`. */
            set_count(count, (uint8_t)(i < room ? i : room));
            return QV_FILE_NO_REPLY;
        }
        if (i < room) {
            data[i] = (uint8_t)byte;
        }
    }
    if (length > room) {
        set_count(count, room);
        return QV_FILE_BAD_REPLY;
    }
    set_count(count, (uint8_t)length);
    return status;
}

static int open_file(const qv_files *files, uint8_t command, const char *name, uint8_t *count)
{
    unsigned length = 0;
    while (name[length] != '\0') {
        /* A name of 255 characters passes; the 256th ends the scan before anything is sent, so the
           cast to one byte below loses nothing. */
        if (++length > NAME_LIMIT) {
            set_count(count, 0);
            return QV_FILE_NAME_TOO_LONG;
        }
    }
    send_request(files->link, command, (const uint8_t *)name, (uint8_t)length);
    return receive_reply(files, NULL, 0, 0, count);
}

int qv_file_open_read(const qv_files *files, const char *name, uint8_t *count)
{
    return open_file(files, QV_FILE_OPEN_READ, name, count);
}

int qv_file_open_write(const qv_files *files, const char *name, uint8_t *count)
{
    return open_file(files, QV_FILE_OPEN_WRITE, name, count);
}

int qv_file_read(const qv_files *files, uint8_t *data, uint8_t wanted, uint8_t *count)
{
    /* "R" carries no payload: its length byte is the count wanted. */
    const qv_link *link = files->link;
    /* Sent by hand because send_request would follow the length with that many payload bytes. */
    link->send(link->context, QV_FILE_ESCAPE);
    link->send(link->context, QV_FILE_READ);
    link->send(link->context, wanted);
    return receive_reply(files, data, wanted, 1, count);
}

int qv_file_write(const qv_files *files, const uint8_t *data, uint8_t length, uint8_t *count)
{
    send_request(files->link, QV_FILE_WRITE, data, length);
    return receive_reply(files, NULL, 0, 0, count);
}

int qv_file_close(const qv_files *files, uint8_t *count)
{
    send_request(files->link, QV_FILE_CLOSE, NULL, 0);
    return receive_reply(files, NULL, 0, 0, count);
}
