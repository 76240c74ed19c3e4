#ifndef QV_BOARD_H
#define QV_BOARD_H
/*
 * What the firmware hands to the quorvel board kit: its serial line to the
 * host, as two functions, and a place to put loaded bytes.
 *
 * The kit is plain C99 with no heap, no stdio and no OS: every part keeps its
 * state in a struct that the firmware owns (static or on the stack) and
 * reaches the line only through a qv_link.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* receive() found no byte in time. */
#define QV_NO_BYTE (-1)

typedef struct qv_link {
    /* Puts one byte on the line to the host; may wait until the UART takes it. */
    void (*send)(void *context, uint8_t byte);
    /* The next byte from the host, 0 to 255, waiting up to timeout_ms for it
     * (0: only a byte that is already there); QV_NO_BYTE when none came. */
    int (*receive)(void *context, uint16_t timeout_ms);
    /* Handed back to both functions unchanged (the UART's state, or NULL). */
    void *context;
} qv_link;

/* Keeps `count` loaded bytes at `address` (flash, RAM, an image in memory).
 * Returns 0 when they are kept; anything else refuses them (an address the
 * firmware protects, say), and the host is answered as for a bad record or
 * block. Called only for records and blocks that passed every check. */
typedef int (*qv_store_fn)(void *context, uint32_t address, const uint8_t *bytes, uint16_t count);

#ifdef __cplusplus
}
#endif

#endif
