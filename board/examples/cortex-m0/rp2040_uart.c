/*
 * The examples' line on a Cortex-M0 with an ARM PL011 UART (the RP2040's
 * UART0 at 0x40034000). The UART is taken as the boot ROM left it; the
 * receive timeout counts polls (about 1 us each at 125 MHz) instead of
 * using a timer. Made for the size check: a real port sets up clocks and
 * pins and measures time with SysTick (nrf51_uart.c uses a timer).
 */
#include "board_line.h"

#define UART_BASE 0x40034000u
#define UART_DATA (*(volatile uint32_t *)(UART_BASE + 0x00u))
#define UART_FLAGS (*(volatile uint32_t *)(UART_BASE + 0x18u))
#define RX_EMPTY (1u << 4)
#define TX_FULL (1u << 5)
#define POLLS_PER_MS 1000u

static void uart_send(void *context, uint8_t byte)
{
    (void)context;
    while ((UART_FLAGS & TX_FULL) != 0) {
    }
    UART_DATA = byte;
}

static int uart_receive(void *context, uint16_t timeout_ms)
{
    uint32_t polls = (uint32_t)timeout_ms * POLLS_PER_MS;
    (void)context;
    for (;;) {
        if ((UART_FLAGS & RX_EMPTY) == 0) {
            return (int)(UART_DATA & 0xFFu);
        }
        if (polls-- == 0) {
            return QV_NO_BYTE;
        }
    }
}

const qv_link *board_line_start(void)
{
    static const qv_link link = {uart_send, uart_receive, 0};
    return &link;
}
