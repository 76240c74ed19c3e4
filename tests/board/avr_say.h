/*
 * What the test firmwares say on their line: text, and a number in hex
 * digits (as many as `digits`), for the tests to read.
 */
#ifndef AVR_SAY_H
#define AVR_SAY_H

#include "board_line.h"

static void say(const qv_link *line, const char *text)
{
    while (*text != '\0') {
        line->send(line->context, (uint8_t)*text++);
    }
}

static void say_hex(const qv_link *line, uint16_t value, int8_t digits)
{
    static const char hex[] = "0123456789ABCDEF";
    int8_t shift;
    for (shift = (int8_t)(4 * (digits - 1)); shift >= 0; shift -= 4) {
        line->send(line->context, (uint8_t)hex[(value >> shift) & 0xFu]);
    }
}

#endif
