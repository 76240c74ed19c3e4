/*
 * Tells why the chip started, "reset 0xNN" with MCUSR's bits (PORF 0x01,
 * EXTRF 0x02, WDRF 0x08), and clears them as a bootloader does; then waits.
 */
#include "avr_say.h"

#include <avr/io.h>

int main(void)
{
    const uint8_t causes = MCUSR;
    const qv_link *line;
    MCUSR = 0;
    line = board_line_start();
    say(line, "reset 0x");
    say_hex(line, causes, 2);
    say(line, "\r\n");
    for (;;) {
    }
}
