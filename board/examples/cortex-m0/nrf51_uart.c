/*
 * The examples' line on an nRF51 (the BBC micro:bit's Cortex-M0): UART0 at
 * 115200 baud on the micro:bit's USB pins, and TIMER0 counting microseconds
 * for the receive timeout. Runs under qemu-system-arm -M microbit too.
 */
#include "board_line.h"

#define REGISTER(base, offset) (*(volatile uint32_t *)((base) + (offset)))

#define UART0 0x40002000u
#define UART_STARTRX REGISTER(UART0, 0x000u)
#define UART_STARTTX REGISTER(UART0, 0x008u)
#define UART_RXDRDY REGISTER(UART0, 0x108u)
#define UART_TXDRDY REGISTER(UART0, 0x11Cu)
#define UART_ENABLE REGISTER(UART0, 0x500u)
#define UART_PSELTXD REGISTER(UART0, 0x50Cu)
#define UART_PSELRXD REGISTER(UART0, 0x514u)
#define UART_RXD REGISTER(UART0, 0x518u)
#define UART_TXD REGISTER(UART0, 0x51Cu)
#define UART_BAUDRATE REGISTER(UART0, 0x524u)
#define UART_ENABLED 4u
#define BAUD_115200 0x01D7E000u
#define MICROBIT_TX_PIN 24u
#define MICROBIT_RX_PIN 25u

#define TIMER0 0x40008000u
#define TIMER_START REGISTER(TIMER0, 0x000u)
#define TIMER_STOP REGISTER(TIMER0, 0x004u)
#define TIMER_CLEAR REGISTER(TIMER0, 0x00Cu)
#define TIMER_COMPARE0 REGISTER(TIMER0, 0x140u)
#define TIMER_MODE REGISTER(TIMER0, 0x504u)
#define TIMER_BITMODE REGISTER(TIMER0, 0x508u)
#define TIMER_PRESCALER REGISTER(TIMER0, 0x510u)
#define TIMER_CC0 REGISTER(TIMER0, 0x540u)
#define TIMER_32_BITS 3u
#define TIMER_1_MHZ 4u /* 16 MHz / 2^4 */

static void uart_send(void *context, uint8_t byte)
{
    (void)context;
    /* Cleared before the byte is written, so the wait below ends on this byte's own event and not
       on one left by the byte before. */
    UART_TXDRDY = 0;
    UART_TXD = byte;
    while (UART_TXDRDY == 0) {
    }
}

/* The byte waiting in the UART, if one is. */
static int uart_take(void)
{
    if (UART_RXDRDY == 0) {
        return QV_NO_BYTE;
    }
    /* Cleared before RXD is read: reading frees the receive buffer for the next byte, whose new
       event would be lost if the clearing came afterwards. */
    UART_RXDRDY = 0;
    return (int)(UART_RXD & 0xFFu);
}

static int uart_receive(void *context, uint16_t timeout_ms)
{
    int byte = uart_take();
    (void)context;
    /* A byte already waiting is returned without touching the timer, and a timeout of 0 polls just
       once. */
    if (byte != QV_NO_BYTE || timeout_ms == 0) {
        return byte;
    }
    TIMER_STOP = 1;
    TIMER_CLEAR = 1;
    /* The event from an earlier timeout stays set until cleared here; left alone, it would end the
       loop below after a single poll. */
    TIMER_COMPARE0 = 0;
    /* The timer ticks once a microsecond, so 2000 ms becomes 2,000,000. The longest wait, 65,535
       ms, gives 65,535,000, which needs the 32-bit mode set in board_line_start. */
    TIMER_CC0 = (uint32_t)timeout_ms * 1000u;
    TIMER_START = 1;
    do {
        byte = uart_take();
    } while (byte == QV_NO_BYTE && TIMER_COMPARE0 == 0);
    TIMER_STOP = 1;
    return byte;
}

const qv_link *board_line_start(void)
{
    static const qv_link link = {uart_send, uart_receive, 0};
    /* Pins and baud rate are chosen before the UART is enabled, and it is enabled before its
       receiver and transmitter start. */
    UART_PSELTXD = MICROBIT_TX_PIN;
    UART_PSELRXD = MICROBIT_RX_PIN;
    UART_BAUDRATE = BAUD_115200;
    UART_ENABLE = UART_ENABLED;
    UART_STARTRX = 1;
    UART_STARTTX = 1;
    TIMER_MODE = 0;
    TIMER_BITMODE = TIMER_32_BITS;
    TIMER_PRESCALER = TIMER_1_MHZ;
    return &link;
}
