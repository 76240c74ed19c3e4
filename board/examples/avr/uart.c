/*
 * The examples' line on an ATmega328P (Arduino Uno class, 16 MHz): USART0
 * at 115200 baud, 8N1.
 */
#ifndef F_CPU
#define F_CPU 16000000UL
#endif

#include "board_line.h"

#include <avr/io.h>
#include <util/delay.h>

#define BAUD_DIVISOR ((F_CPU / (8UL * 115200UL)) - 1UL) /* double speed: 2.1 % off at 16 MHz */

static void uart_send(void *context, uint8_t byte)
{
    (void)context;
    while ((UCSR0A & _BV(UDRE0)) == 0) {
    }
    UDR0 = byte;
}

static int uart_receive(void *context, uint16_t timeout_ms)
{
    uint8_t polls = 0; /* left of this millisecond, one every 10 us */
    (void)context;
    for (;;) {
        if ((UCSR0A & _BV(RXC0)) != 0) {
            return UDR0;
        }
        if (polls-- == 0) {
            if (timeout_ms-- == 0) {
                return QV_NO_BYTE;
            }
            polls = 99;
        }
        _delay_us(10);
    }
}

const qv_link *board_line_start(void)
{
    static const qv_link link = {uart_send, uart_receive, 0};
    UCSR0A = _BV(U2X0); /* before the divisor: simavr takes the rate as the divisor is written */
    UBRR0 = BAUD_DIVISOR;
    UCSR0B = _BV(RXEN0) | _BV(TXEN0);
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00); /* 8N1 */
    return &link;
}
