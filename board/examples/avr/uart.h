#ifndef AVR_UART_H
#define AVR_UART_H
/*
 * USART0 of an ATmega328P (Arduino Uno class, 16 MHz) at 115200 baud, 8N1,
 * as the board kit's qv_link.
 */

#include "qv_board.h"

void uart_start(void);

extern const qv_link uart_link;

#endif
