#ifndef QV_LOADER_H
#define QV_LOADER_H
/*
 * The loader's side of quorvel's HEX upload: takes the Intel HEX file that
 * the host sends one line at a time, answers the way the host waits for it,
 * and hands each record's bytes to the firmware's store function.
 *
 * The host sends each line of the file, with its own line ending, and waits
 * up to 5 s for an answer before it sends the next. A line longer than 79
 * bytes (its ending counts) goes out in pieces of 79, each waiting for its
 * own answer, with nothing that marks a piece. So the loader answers:
 *   - every 79th byte of a line that has not ended: "." (or "E" when the
 *     line is already known to be bad), and goes on with the same line;
 *   - at the end of a line (LF, or the line going quiet: the file's last
 *     line may lack its ending): "." when the record was taken, "E" when it
 *     was not. "E" lets the upload go on; the host shows every answer.
 * The pieces are put back together, so a record of 255 data bytes (a line
 * of 521 characters) loads like any other.
 *
 * Records: 00 data, 01 end of file, 02 extended segment address (offsets
 * then wrap within 64 KiB above segment * 16), 04 extended linear address
 * (upper 16 bits); 03 and 05 start addresses are accepted and not used. A
 * record is taken only when it starts with ':' (nothing before it), holds
 * only hex digit pairs (either case), its count matches its data, its bytes
 * add up to 0 modulo 256, its type is one of these with the right data size,
 * and the store function keeps its bytes; CR before LF is allowed. Nothing
 * of a line that fails is kept: store is called only after every check,
 * and a bad address record leaves the base address as it was. (A data
 * record that wraps within its segment is stored in two calls; should the
 * second be refused, the first part stays.)
 *
 * Use: feed every byte from the host, and tell the loader when the line has
 * been quiet for a while (100 to 500 ms: well inside the host's 5 s):
 *
 *     qv_loader_init(&loader, &link, store, NULL);
 *     while (!qv_loader_ended(&loader)) {
 *         int byte = link.receive(link.context, 200);
 *         if (byte == QV_NO_BYTE) {
 *             qv_loader_quiet(&loader);
 *         } else {
 *             qv_loader_take(&loader, (uint8_t)byte);
 *         }
 *     }
 *     // the end-of-file record was answered: run the program
 *
 * The answers are sent through link->send; receive is never called.
 */

#include "qv_board.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The longest piece the host sends (quorvel). quorvane cuts at 255: set
 * loader.piece_size to 255 after qv_loader_init for it. */
#define QV_LOADER_PIECE_SIZE 79u

/* Data bytes a record may hold; a longer record is answered "E". 255 takes
 * anything; a firmware short of RAM may build with less (objcopy writes 16,
 * srec_cat 32 unless told otherwise). */
#ifndef QV_LOADER_MAX_DATA
#define QV_LOADER_MAX_DATA 255u
#endif

/* What qv_loader_take and qv_loader_quiet did. */
enum {
    QV_LOADER_BUSY = 0,     /* the line goes on; nothing was answered */
    QV_LOADER_PIECE = 1,    /* a piece of a longer line was answered */
    QV_LOADER_RECORD = 2,   /* a record was taken and answered "." */
    QV_LOADER_END = 3,      /* the end-of-file record was taken and answered "." */
    QV_LOADER_REJECTED = 4  /* the line was answered "E"; nothing of it kept */
};
/* At the end of a line whose last piece had been answered already (a line of
 * exactly 79 * n bytes with no ending) the result is told but no answer is
 * sent: the host had its answer. */

typedef struct qv_loader {
    /* All of it private to the kit; the firmware only allocates it, and may
     * set piece_size after qv_loader_init. */
    const qv_link *link;
    qv_store_fn store;
    void *context;
    uint32_t base;          /* from the last address record */
    uint8_t segmented;      /* base came from a segment record */
    uint8_t ended;          /* the end-of-file record was taken */
    uint8_t piece_size;
    uint8_t piece_length;   /* bytes of the current piece */
    uint8_t in_line;        /* bytes of a line have come since the last end */
    uint8_t state;          /* where in the line's text */
    uint8_t half;           /* a first hex digit waiting for its pair */
    uint8_t sum;            /* of the bytes so far */
    uint16_t bytes;         /* decoded so far: count, address, type, data, checksum */
    uint8_t header[4];      /* count, address high, address low, type */
    uint8_t data[QV_LOADER_MAX_DATA + 1u]; /* the data, then the checksum */
} qv_loader;

/* A new upload: no line begun, base address 0, not ended. */
void qv_loader_init(qv_loader *loader, const qv_link *link, qv_store_fn store, void *context);

/* One byte from the host. Answers through the link when a piece or the line
 * is complete. */
int qv_loader_take(qv_loader *loader, uint8_t byte);

/* The line has been quiet: what has come of it is the whole line. Returns
 * QV_LOADER_BUSY and does nothing when no line is begun. */
int qv_loader_quiet(qv_loader *loader);

/* Nonzero once bytes of a line have come (the firmware can tell a byte that
 * starts something else, such as a block frame's 0xFF, from a line's). */
int qv_loader_in_line(const qv_loader *loader);

/* Nonzero once the end-of-file record has been taken. */
int qv_loader_ended(const qv_loader *loader);

#ifdef __cplusplus
}
#endif

#endif
