/*
 * The logger example on an ATmega328P (Arduino Uno class, 16 MHz): the
 * qv_link over USART0 at 115200 baud (uart.c), and main().
 */
#include "logger.h"
#include "uart.h"

int main(void)
{
    uart_start();
    logger_run(&uart_link);
    for (;;) {
    }
}
