/*
 * An application for the bootloader to flash: a table of TABLE_SIZE bytes
 * in flash (so the image spans many pages) whose sum it tells at start, with
 * its name: "app NAME: sum 0xSSSS". Then it echoes every key; built with
 * APP_WATCHDOG it lets the watchdog reset the chip 250 ms later instead.
 */
#include "avr_say.h"

#include <avr/pgmspace.h>
#include <avr/wdt.h>

#ifndef APP
#define APP first
#endif
#define QUOTED(x) #x
#define NAME_OF(x) QUOTED(x)
#define APP_NAME NAME_OF(APP)
#define TABLE_SIZE 2500u

#define B(i) (uint8_t)((i) * 37u + 11u + (sizeof APP_NAME))
#define ROW(i) B(i), B(i + 1), B(i + 2), B(i + 3), B(i + 4), B(i + 5), B(i + 6), B(i + 7), B(i + 8), B(i + 9)
#define HUNDRED(i) ROW(i), ROW(i + 10), ROW(i + 20), ROW(i + 30), ROW(i + 40), ROW(i + 50), ROW(i + 60), \
    ROW(i + 70), ROW(i + 80), ROW(i + 90)
static const uint8_t table[TABLE_SIZE] PROGMEM = {
    HUNDRED(0), HUNDRED(100), HUNDRED(200), HUNDRED(300), HUNDRED(400), HUNDRED(500), HUNDRED(600),
    HUNDRED(700), HUNDRED(800), HUNDRED(900), HUNDRED(1000), HUNDRED(1100), HUNDRED(1200), HUNDRED(1300),
    HUNDRED(1400), HUNDRED(1500), HUNDRED(1600), HUNDRED(1700), HUNDRED(1800), HUNDRED(1900), HUNDRED(2000),
    HUNDRED(2100), HUNDRED(2200), HUNDRED(2300), HUNDRED(2400)};

int main(void)
{
    const qv_link *line = board_line_start();
    uint16_t sum = 0;
    uint16_t i;
    for (i = 0; i < TABLE_SIZE; ++i) {
        sum = (uint16_t)(sum + pgm_read_byte(&table[i]));
    }
    say(line, "app " APP_NAME ": sum 0x");
    say_hex(line, sum, 4);
    say(line, "\r\n");
#ifdef APP_WATCHDOG
    wdt_enable(WDTO_250MS);
    for (;;) {
    }
#endif
    for (;;) {
        const int key = line->receive(line->context, 1000);
        if (key != QV_NO_BYTE) {
            line->send(line->context, (uint8_t)key);
        }
    }
}
