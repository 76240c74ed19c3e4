/*
 * Tells why the chip started, "reset 0xNN" with MCUSR's bits (PORF 0x01,
 * EXTRF 0x02, WDRF 0x08), and clears them as a bootloader does; then waits.
 */
#include "board_line.h"

#include <avr/io.h>

int main(void)
{
    static const char hex[] = "0123456789ABCDEF";
    static const char said[] = "reset 0x";
    const uint8_t causes = MCUSR;
    const qv_link *line;
    uint8_t i;
    MCUSR = 0;
    line = board_line_start();
    for (i = 0; said[i] != '\0'; ++i) {
        line->send(line->context, (uint8_t)said[i]);
    }
    line->send(line->context, (uint8_t)hex[causes >> 4]);
    line->send(line->context, (uint8_t)hex[causes & 0xFu]);
    line->send(line->context, '\r');
    line->send(line->context, '\n');
    for (;;) {
    }
}
