/*
 * Runs one logging session in which file requests and the typed dialogue share a single serial
 * line. logger_run loads the settings, opens the log, then repeats one cycle: read a typed line
 * behind the prefix, send it as a file write, wait for the answer. Because replies and keys arrive
 * through the same receive function, each request has to finish before a key is asked for or text
 * is shown.
 */
#include "logger.h"

#include "qv_files.h"

#define TEXT_MAX 64u          /* a typed line; a prefix */
#define KEY_WAIT_MS 60000u    /* keys come when they come */
#define REPLY_WAIT_MS 2000u

/* The prefix has no terminating zero; prefix_length alone says how much of it is valid. */
typedef struct config {
    char prefix[TEXT_MAX];
    uint8_t prefix_length;
    uint8_t lines;
} config;

static void say(const qv_link *link, const char *text)
{
    while (*text != '\0') {
        link->send(link->context, (uint8_t)*text++);
    }
}

static void say_number(const qv_link *link, int number)
{
    char digits[6];
    uint8_t n = 0;
    unsigned value = number < 0 ? 0u : (unsigned)number;
    /* Digits come out lowest first and are sent in reverse: 120 is stored as '0', '2', '1'.
       Testing at the end makes zero print as "0". */
    do {
        digits[n++] = (char)('0' + value % 10u);
        value /= 10u;
    } while (value != 0 && n < sizeof digits);
    while (n > 0) {
        link->send(link->context, (uint8_t)digits[--n]);
    }
}

/* "key=value" lines: the value of `key`, up to the end of its line. */
static uint8_t find_value(const uint8_t *text, uint8_t length, const char *key, const uint8_t **value)
{
    uint8_t at = 0;
    while (at < length) {
        uint8_t k = 0;
        uint8_t end;
        /* A key matches only at the start of a line. For "lines=5" and the key "lines=", k stops
           at 6 and end at 7, so the value is the one byte at offset 6. */
        while (key[k] != '\0' && at + k < length && text[at + k] == (uint8_t)key[k]) {
            ++k;
        }
        for (end = at; end < length && text[end] != '\n'; ++end) {
        }
        if (key[k] == '\0') {
            *value = text + at + k;
            return (uint8_t)(end - at - k);
        }
        /* Steps over the newline. The caller's text is at most 128 bytes, so this sum fits in a
           byte. */
        at = (uint8_t)(end + 1u);
    }
    /* A missing key and an empty value both give 0, and for a missing key *value is left
       untouched. */
    return 0;
}

static int read_config(const qv_files *files, config *settings)
{
    uint8_t text[128];
    uint8_t length = 0;
    uint8_t count = 0;
    const uint8_t *value = 0;
    uint8_t size;
    int status = qv_file_open_read(files, "logger.cfg", &count);
    if (status != 0) {
        return status;
    }
    /* One read is made, so settings beyond the first 128 bytes of the file are not seen. */
    status = qv_file_read(files, text, sizeof text, &length);
    /* Closed even when the read failed; the read's status is the one returned, and whatever bytes
       arrived are still parsed. */
    qv_file_close(files, &count);
    size = find_value(text, length, "prefix=", &value);
    for (settings->prefix_length = 0; settings->prefix_length < size && settings->prefix_length < TEXT_MAX;
         ++settings->prefix_length) {
        settings->prefix[settings->prefix_length] = (char)value[settings->prefix_length];
    }
    size = find_value(text, length, "lines=", &value);
    if (size > 0) {
        unsigned lines = 0;
        /* Stops at the first non-digit, and once the number passes 255, so a long run of digits
           can't overflow: "9999" stops at 999. That is out of range, as is 0, and the earlier
           setting stays. */
        while (size-- > 0 && *value >= '0' && *value <= '9' && lines < 256u) {
            lines = lines * 10u + (unsigned)(*value++ - '0');
        }
        settings->lines = lines >= 1u && lines <= 255u ? (uint8_t)lines : settings->lines;
    }
    return status;
}

/* Keys up to Enter, echoed; returns the length (0 after a minute without keys). */
static uint8_t read_line(const qv_link *link, uint8_t *line, uint8_t room)
{
    uint8_t length = 0;
    for (;;) {
        const int key = link->receive(link->context, KEY_WAIT_MS);
        if (key == QV_NO_BYTE) {
            /* Keys typed before the timeout are dropped; the caller takes the 0 as an empty line
               and stops logging. */
            return 0;
        }
        if (key == '\r' || key == '\n') {
            say(link, "\r\n");
            return length;
        }
        /* Other control keys, and keys beyond the room left, are ignored without an echo, so the
           terminal shows just what was stored. */
        if (key >= ' ' && key < 0x7F && length < room) {
            line[length++] = (uint8_t)key;
            link->send(link->context, (uint8_t)key);
        }
    }
}

void logger_run(const qv_link *link)
{
    qv_files files;
    config settings;
    /* Holds a full prefix, a full typed line and the newline: 64 + 64 + 1 = 129 bytes, which still
       fits the one-byte length of a write. */
    uint8_t entry[2u * TEXT_MAX + 1u];
    uint8_t logged = 0;
    uint8_t count;
    int status;

    qv_files_init(&files, link, REPLY_WAIT_MS);
    /* Defaults go in first, since read_config changes only what it finds. */
    settings.prefix_length = 0;
    settings.lines = 3;
    status = read_config(&files, &settings);
    if (status != 0) {
        say(link, "\r\nlogger: no logger.cfg (error ");
        say_number(link, status);
        say(link, "), no prefix");
    }
    status = qv_file_open_write(&files, "log.txt", &count);
    if (status != 0) {
        say(link, "\r\nlogger: can't open log.txt (error ");
        say_number(link, status);
        say(link, ")\r\n");
        return;
    }
    /* Asked for only now: a key typed before the host has answered the open
       would be read as its answer. */
    say(link, "\r\nlogger: type lines for log.txt, an empty one ends\r\n");
    while (logged < settings.lines) {
        uint8_t length = settings.prefix_length;
        uint8_t i;
        for (i = 0; i < length; ++i) {
            entry[i] = (uint8_t)settings.prefix[i];
        }
        i = read_line(link, entry + length, TEXT_MAX);
        if (i == 0) {
            break;
        }
        length = (uint8_t)(length + i);
        entry[length++] = '\n';
        if (qv_file_write(&files, entry, length, &count) != 0 || count != length) {
            say(link, "logger: the host did not take the line\r\n");
        }
        ++logged;
    }
    status = qv_file_close(&files, &count);
    say(link, status == 0 ? "logger: lines logged: " : "logger: closing log.txt failed; lines sent: ");
    say_number(link, logged);
    say(link, "\r\n");
}
