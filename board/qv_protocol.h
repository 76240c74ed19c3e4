#ifndef QV_PROTOCOL_H
#define QV_PROTOCOL_H
/*
 * The file service's bytes, as the host (quorvel) and the board kit both
 * use them.
 *
 * Request, board to host: QV_FILE_ESCAPE, a command letter, a length byte L,
 * then L payload bytes for every command but QV_FILE_READ (whose L is the
 * number of bytes wanted). Each byte may come up to QV_FILE_BYTE_WAIT_MS
 * after the one before it.
 * Reply, host to board: a status byte, a count byte, and for QV_FILE_READ
 * then `count` bytes of the file.
 */

#define QV_FILE_ESCAPE 0xE0u

#define QV_FILE_OPEN_READ 0x41u  /* 'A': payload the file name, opened to read */
#define QV_FILE_OPEN_WRITE 0x42u /* 'B': payload the file name, created or emptied */
#define QV_FILE_CLOSE 0x46u      /* 'F': payload ignored */
#define QV_FILE_READ 0x52u       /* 'R': no payload; L bytes wanted */
#define QV_FILE_WRITE 0x57u      /* 'W': payload the data */

#define QV_FILE_MAX_PAYLOAD 255u
#define QV_FILE_BYTE_WAIT_MS 5000u

/* Where the reply's parts sit. */
#define QV_REPLY_STATUS_AT 0u
#define QV_REPLY_COUNT_AT 1u
#define QV_REPLY_HEAD_SIZE 2u

/* The status byte: 0, or the host's error number (Linux errno), low 8 bits. */
#define QV_OK 0
#define QV_ENOENT 2      /* no such file */
#define QV_EIO 5         /* the host's disk failed */
#define QV_EBADF 9       /* no file open (or a read of a file opened to write) */
#define QV_EAGAIN 11     /* the file has nothing to read now and would make the host wait */
#define QV_EACCES 13     /* permission denied */
#define QV_ENODEV 19     /* not a regular file: a device, a FIFO */
#define QV_EISDIR 21     /* a directory */
#define QV_EFBIG 27      /* past the host's file size limit */
#define QV_ENOSPC 28     /* the host's disk is full */
#define QV_ENAMETOOLONG 36
#define QV_ETIMEDOUT 110 /* the request stalled: a byte came too late */

#endif
