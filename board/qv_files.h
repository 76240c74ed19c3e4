#ifndef QV_FILES_H
#define QV_FILES_H
/*
 * Client of the host's file service: the board opens, reads, writes and
 * closes one file on the host through the serial line while quorvel runs
 * as its terminal.
 *
 * Each call sends one request (the byte 0xE0, a command letter, a length and
 * a payload) and waits for the host's reply, each byte of it up to
 * files->reply_ms after the one before (so a read of 255 bytes may take up
 * to 257 x reply_ms). The kit has no clock of its own: that wait is the
 * timeout it passes to link->receive.
 *
 * The result is the host's status byte exactly as it came: QV_OK when the
 * host did the job, otherwise the host's error number, named QV_E... in
 * qv_protocol.h (QV_ENOENT no such file, QV_EBADF no file open, QV_EACCES
 * permission denied, QV_EISDIR a directory, QV_EFBIG or QV_ENOSPC the file
 * is full, QV_ETIMEDOUT the request stalled ...). *count gets the reply's
 * count byte: bytes read or written, 0 for the others (count may be NULL).
 * A negative result (QV_FILE_...) means there is no status to give:
 *
 *     qv_files files;
 *     uint8_t n;
 *     qv_files_init(&files, &link, 2000);
 *     if (qv_file_open_read(&files, "cfg.txt", &n) == QV_OK) {
 *         while (qv_file_read(&files, buffer, sizeof buffer, &n) == QV_OK && n > 0) {
 *             use(buffer, n);              // n < sizeof buffer: end of file
 *         }
 *         qv_file_close(&files, &n);
 *     }
 *
 * The host serves one file at a time: opening another closes the first.
 * Each write's count is what reached the host's file when the host
 * answered; a write that falls short carries the reason (QV_EFBIG,
 * QV_ENOSPC, QV_EIO), and the close's status is the close's own.
 * While a request runs the host shows nothing of the line, so the firmware
 * must not send anything else in between; bytes the host's keyboard sends
 * meanwhile would be taken as reply bytes, so a terminal user should not
 * type during a transfer. Call the functions from one place (the main loop,
 * not an interrupt): they wait on the line.
 */

#include "qv_board.h"
#include "qv_protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

/* No reply, or only part of one, came within reply_ms. *count then holds the
 * data bytes that did arrive (a read cut short), otherwise 0. */
#define QV_FILE_NO_REPLY (-1)
/* The name is longer than the 255 bytes one request carries: nothing sent. */
#define QV_FILE_NAME_TOO_LONG (-2)
/* The host sent more data than were asked for; the surplus was taken off
 * the line and dropped, *count is the number asked for. */
#define QV_FILE_BAD_REPLY (-3)

typedef struct qv_files {
    const qv_link *link;
    uint16_t reply_ms; /* how long each reply byte may take; the host's own
                          limit is 5 s per request byte, so 1 to 5 s is sane */
} qv_files;

/* Sets the parts up: the line to the host and each reply byte's wait. */
void qv_files_init(qv_files *files, const qv_link *link, uint16_t reply_ms);

/* "A": opens the host file `name` (relative to quorvel's directory) for reading. */
int qv_file_open_read(const qv_files *files, const char *name, uint8_t *count);
/* "B": opens `name` for writing, created or emptied. */
int qv_file_open_write(const qv_files *files, const char *name, uint8_t *count);
/* "R": up to `wanted` bytes of the open file into `data`; a count below
 * `wanted` means the end of the file was reached. */
int qv_file_read(const qv_files *files, uint8_t *data, uint8_t wanted, uint8_t *count);
/* "W": writes `length` bytes; *count says how many the host took. */
int qv_file_write(const qv_files *files, const uint8_t *data, uint8_t length, uint8_t *count);
/* "F": closes the open file; the status tells whether its data reached the disk. */
int qv_file_close(const qv_files *files, uint8_t *count);

#ifdef __cplusplus
}
#endif

#endif
