/*
 * The logger example on a Cortex-M0 with an ARM PL011 UART (the RP2040's
 * UART0 at 0x40034000), with no C library: a vector table, a reset handler
 * that clears .bss and copies .data, and main(). The UART is taken as the
 * boot ROM left it; the receive timeout counts polls (about 1 us each at
 * 125 MHz) instead of using a timer. Made for the size check: a real port
 * sets up clocks and pins and measures time with SysTick.
 */
#include "logger.h"

#include <stdint.h>

#define UART_BASE 0x40034000u
#define UART_DATA (*(volatile uint32_t *)(UART_BASE + 0x00u))
#define UART_FLAGS (*(volatile uint32_t *)(UART_BASE + 0x18u))
#define RX_EMPTY (1u << 4)
#define TX_FULL (1u << 5)
#define POLLS_PER_MS 1000u

extern uint32_t __bss_start__, __bss_end__, __data_start__, __data_end__, __data_load__, __stack_top__;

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

int main(void)
{
    static const qv_link link = {uart_send, uart_receive, 0};
    logger_run(&link);
    for (;;) {
    }
}

void reset_handler(void)
{
    uint32_t *from = &__data_load__;
    uint32_t *to;
    for (to = &__data_start__; to < &__data_end__;) {
        *to++ = *from++;
    }
    for (to = &__bss_start__; to < &__bss_end__;) {
        *to++ = 0;
    }
    main();
}

__attribute__((section(".vectors"), used)) static void (*const vectors[2])(void) = {
    (void (*)(void))&__stack_top__, reset_handler};
