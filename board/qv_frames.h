#ifndef QV_FRAMES_H
#define QV_FRAMES_H
/*
 * Receiver of the binary block frames of quorvel's block upload:
 *
 *     0xFF, address (2 bytes, low first), count N (2 bytes, low first, 1 to
 *     256), N data bytes, checksum (the data and it add up to 0 mod 256)
 *
 * each answered with one byte: 0 accepted, anything else rejected (the host
 * then sends the same block again, three times in all).
 *
 * The firmware watches for the marker byte itself, where nothing else can
 * start with 0xFF (between HEX lines, between keys), and then calls
 * qv_frame_receive, which takes the rest of the frame:
 *
 *     if (byte == QV_FRAME_MARKER) {
 *         qv_frame_receive(&frame, &link, 1000, store, NULL);
 *     }
 *
 * A frame whose count is not 1 to 256 or whose checksum is wrong is
 * rejected, after all of its bytes (as its count says) have been taken off
 * the line. A frame whose next byte does not come within stall_ms is dropped
 * without an answer: the host, which waits 5 s for the answer, gives up on
 * it. The block's address wraps within 64 KiB as the host's does.
 */

#include "qv_board.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_FRAME_MARKER 0xFFu
#define QV_FRAME_MAX 256u

/* Results, which are also the answers sent. */
#define QV_FRAME_ACCEPTED 0   /* stored and answered 0 */
#define QV_FRAME_REJECTED 1   /* answered 1; nothing stored */
#define QV_FRAME_STALLED (-1) /* dropped half-way, no answer */

typedef struct qv_frame {
    uint16_t address; /* of the frame last received */
    uint16_t count;   /* its count field */
    uint8_t data[QV_FRAME_MAX];
} qv_frame;

/* Takes one frame after its marker (the marker already read), answers it,
 * and stores an accepted block through `store` before answering (a store
 * that refuses makes the answer a rejection). */
int qv_frame_receive(qv_frame *frame, const qv_link *link, uint16_t stall_ms, qv_store_fn store, void *context);

#ifdef __cplusplus
}
#endif

#endif
