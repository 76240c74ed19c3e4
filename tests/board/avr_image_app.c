/*
 * The application the stock bootloaders flash: its code and, after it, the
 * filler the test puts up to IMAGE_SIZE bytes. At start it tells the CRC of
 * the whole image as it reads it back from flash, "image: crc 0xCCCC", so a
 * byte written wrong anywhere, past 64 KiB too, shows; then it echoes keys.
 */
#include "avr_say.h"

#include <avr/pgmspace.h>
#include <util/crc16.h>

#ifndef IMAGE_SIZE
#error "IMAGE_SIZE: the bytes of flash the image fills"
#endif

#if FLASHEND > 0xFFFF
#define FLASH_BYTE(address) pgm_read_byte_far(address)
#else
#define FLASH_BYTE(address) pgm_read_byte((uint16_t)(address))
#endif

int main(void)
{
    const qv_link *line = board_line_start();
    uint16_t crc = 0xFFFF;
    uint32_t address;
    for (address = 0; address < IMAGE_SIZE; ++address) {
        crc = _crc_ccitt_update(crc, FLASH_BYTE(address));
    }
    say(line, "image: crc 0x");
    say_hex(line, crc, 4);
    say(line, "\r\n");
    for (;;) {
        const int key = line->receive(line->context, 1000);
        if (key != QV_NO_BYTE) {
            line->send(line->context, (uint8_t)key);
        }
    }
}
