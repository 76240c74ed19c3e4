#ifndef BOARD_LINE_H
#define BOARD_LINE_H
/*
 * The examples' serial line to the host, from the MCU's glue (avr/uart.c,
 * cortex-m0/rp2040_uart.c, cortex-m0/nrf51_uart.c): sets the UART up and
 * hands it over as the board kit's qv_link.
 */

#include "qv_board.h"

const qv_link *board_line_start(void);

#endif
