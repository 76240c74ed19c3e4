#ifndef QV_FAULT_H
#define QV_FAULT_H
/*
 * Fault and assert reports the host decodes: one line with the addresses
 * the fault left, each after a label the host looks for,
 *
 *   qv fault: HardFault PC=0x000001c4 LR=0x000001b9 xPSR=0x21000000\r\n
 *   qv fault: assert failed RA=0x0000012e\r\n
 *
 * and, at start, the firmware's build id, which the host checks against the
 * ELF it decodes with (define QV_BUILD_ID to a text, e.g. the build's git
 * hash, when compiling qv_fault.c):
 *
 *   qv build-id: 3f2a9c1\r\n
 *
 * The MCU's handlers that find the addresses are in examples/avr/fault.c
 * and examples/cortex-m0/fault.c.
 */

#include "qv_board.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qv_fault_word {
    /* "PC" where it stopped; "LR", "RA" a return address (the host looks up
     * the call before it); any other label is shown only. */
    const char *label;
    uint32_t value;
} qv_fault_word;

/* One report line on `link`: "qv fault: " what, then each word as LABEL=0x%08lx. */
void qv_report_fault(const qv_link *link, const char *what, const qv_fault_word *words, uint8_t count);

/* "qv build-id: " and QV_BUILD_ID; nothing when the build gave none. */
void qv_say_build_id(const qv_link *link);

/* The line the MCU's handlers report on (they take no arguments). */
void qv_fault_use_line(const qv_link *link);
const qv_link *qv_fault_line(void);

/* The MCU's part: reports "assert failed" with the caller's return address
 * (RA), and stops. Never a tail call: the return address is the assert's. */
#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void qv_assert_failed(void);
#define QV_ASSERT(condition) \
    do { \
        if (!(condition)) { \
            qv_assert_failed(); \
        } \
    } while (0)

/* The build id as the ELF holds it (the host reads this symbol). */
extern const char qv_build_id[];

#ifdef __cplusplus
}
#endif

#endif
