#ifndef FAULT_DEMO_H
#define FAULT_DEMO_H
/*
 * The fault example: says its build id, then fails as the key typed asks:
 * 'a' an assert, 'f' the MCU's own fault (a bad interrupt on the AVR, a
 * HardFault on the Cortex-M0). The MCU's handler (avr/fault.c,
 * cortex-m0/fault.c) reports where, and the host decodes it.
 */

#include "qv_board.h"

void fault_demo_run(const qv_link *link);

/* The MCU's part: a fault that its handler reports. */
void board_fault(void);

#endif
