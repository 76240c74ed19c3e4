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
 *     Once a record of the upload was answered "E" (a bad record, or bytes
 *     the store function refused), its end-of-file record is answered "E"
 *     too and the upload has not ended: what was written is no whole
 *     program, and a bootloader must not start it. A line that is no
 *     record at all (a blank line) loses nothing and doesn't count.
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
 * Use: qv_loader_run takes a whole upload and tells how it ended:
 *
 *     qv_loader loader;
 *     qv_loader_init(&loader, &link, store, NULL);
 *     qv_loader_on_end(&loader, finish);  // optional: see below
 *     switch (qv_loader_run(&loader, 200, 3000, 6000)) {
 *     case QV_UPLOAD_ENDED:   // the end-of-file record was taken: run the program
 *     case QV_UPLOAD_NONE:    // no upload came within 3 s: run what is in flash
 *     case QV_UPLOAD_STOPPED: // the host went quiet before an end-of-file record
 *     }
 *
 * The host ends its upload without a word to the board (a file without an
 * end-of-file record, a line the host got no answer to), so the only sign
 * is silence: the host sends each line as soon as the last one's answer
 * came, and after its last it sends nothing. A file request (0xE0) may
 * follow the last answer at once: quorvel leaves it for its terminal.
 *
 * The end hook: a loader that writes flash a page at a time holds a last
 * page when the end-of-file record comes. qv_loader_on_end names a function
 * that is called (with the store function's context) once that record has
 * passed every check and before it is answered: it writes what is still
 * held and returns 0, and only then does the host get its "."; nonzero
 * answers the record "E" (QV_LOADER_REFUSED) and the upload has not ended.
 * qv_pages.h's qv_pages_finish is such a hook.
 *
 * Or byte by byte, to mix the upload with other work: feed every byte from
 * the host, and tell the loader when the line has been quiet for a while
 * (100 to 500 ms: well inside the host's 5 s), as qv_loader_run does.
 *
 * The kit has no clock of its own: time is the timeout it passes to
 * link->receive. qv_loader_take and qv_loader_quiet send the answers
 * through link->send and never call receive; call them from one place (the
 * main loop), not from an interrupt: an interrupt may queue the UART's
 * bytes for receive to hand out. The bytes given to the store function are
 * the loader's own and valid only during the call: copy what is kept.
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

/* What qv_loader_take and qv_loader_quiet did. Every line that isn't taken
 * is answered "E" and nothing of it is kept; the results say why. */
enum {
    QV_LOADER_BUSY = 0,       /* the line goes on; nothing was answered */
    QV_LOADER_PIECE = 1,      /* a piece of a longer line was answered */
    QV_LOADER_RECORD = 2,     /* a record was taken and answered "." */
    QV_LOADER_END = 3,        /* the end-of-file record was taken and answered "." */
    QV_LOADER_BAD_RECORD = 4, /* a record that is wrong: digits, count, checksum, type */
    QV_LOADER_NOT_RECORD = 5, /* a line that isn't a record: blank, a comment */
    QV_LOADER_REFUSED = 6,    /* a right record whose bytes the store function (or, for the
                                 end-of-file record, the end hook) refused; or the
                                 end-of-file record of an upload that had a record refused */
    QV_LOADER_MISBUILT = 7    /* qv_loader_init found the struct built another way: nothing done */
};

/* How qv_loader_run ended. */
enum {
    QV_UPLOAD_ENDED = 0,   /* the end-of-file record was taken */
    QV_UPLOAD_NONE = 1,    /* no byte came in the first wait */
    QV_UPLOAD_STOPPED = 2, /* the host went quiet before an end-of-file record */
    QV_UPLOAD_MISBUILT = 3 /* as QV_LOADER_MISBUILT */
};
/* At the end of a line whose last piece had been answered already (a line of
 * exactly 79 * n bytes with no ending) the result is told but no answer is
 * sent: the host had its answer. */

/* Called when the end-of-file record is taken, before its answer: 0 lets it
 * be answered ".", anything else "E". */
typedef int (*qv_end_fn)(void *context);

typedef struct qv_loader {
    /* All of it private to the kit; the firmware only allocates it, and may
     * set piece_size after qv_loader_init. */
    const qv_link *link;
    qv_store_fn store;
    void *context;
    qv_end_fn end;          /* from qv_loader_on_end, or NULL */
    uint32_t base;          /* from the last address record */
    uint8_t segmented;      /* base came from a segment record */
    uint8_t ended;          /* the end-of-file record was taken */
    uint8_t refused;        /* a record of this upload was answered "E" */
    uint8_t piece_size;
    uint8_t built_alike;    /* the firmware's struct is the kit's */
    uint8_t piece_length;   /* bytes of the current piece */
    uint8_t in_line;        /* bytes of a line have come since the last end */
    uint8_t state;          /* where in the line's text */
    uint8_t half;           /* a first hex digit waiting for its pair */
    uint8_t sum;            /* of the bytes so far */
    uint16_t bytes;         /* decoded so far: count, address, type, data, checksum */
    uint8_t header[4];      /* count, address high, address low, type */
    uint8_t data[QV_LOADER_MAX_DATA + 1u]; /* the data, then the checksum */
} qv_loader;

/* A new upload: no line begun, base address 0, not ended. The struct's size
 * as the firmware built it goes along: built with another QV_LOADER_MAX_DATA
 * than the kit, the loader does nothing but answer QV_LOADER_MISBUILT
 * (returned here too; QV_LOADER_BUSY otherwise). */
#define qv_loader_init(loader, link, store, context) \
    qv_loader_init_sized((loader), (link), (store), (context), sizeof(qv_loader))
int qv_loader_init_sized(qv_loader *loader, const qv_link *link, qv_store_fn store, void *context,
                         unsigned long size);

/* Names the function called before the end-of-file record is answered (NULL:
 * none, as after qv_loader_init). */
void qv_loader_on_end(qv_loader *loader, qv_end_fn end);

/* Takes an upload to its end: bytes are waited for `gap_ms` at a time, a
 * line quiet that long is whole; ends when the end-of-file record is taken,
 * when nothing came within `first_ms`, or when nothing more came within
 * `idle_ms` of the last line's answer (more than the host's pause between
 * lines; quorvane and quorvel send the next line at once). Returns QV_UPLOAD_... */
int qv_loader_run(qv_loader *loader, uint16_t gap_ms, uint16_t first_ms, uint16_t idle_ms);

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
