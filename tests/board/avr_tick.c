/*
 * A firmware that sleeps between timer interrupts and says "tick N" every
 * second, counted in TICK_HZ interrupts of Timer1 (1: one compare a second;
 * 1000: a millisecond's). What it says is only true if the emulated chip's
 * time keeps to the wall clock while it sleeps.
 */
#include "board_line.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

#ifndef TICK_HZ
#define TICK_HZ 1
#endif

static volatile uint16_t interrupts;

ISR(TIMER1_COMPA_vect)
{
    ++interrupts;
}

static void say(const qv_link *line, const char *text)
{
    while (*text != '\0') {
        line->send(line->context, (uint8_t)*text++);
    }
}

static void say_number(const qv_link *line, uint16_t value)
{
    char digits[6];
    uint8_t count = 0;
    do {
        digits[count++] = (char)('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    while (count > 0) {
        line->send(line->context, (uint8_t)digits[--count]);
    }
}

int main(void)
{
    const qv_link *line = board_line_start();
    uint16_t seconds = 0;
#if TICK_HZ >= 100
    OCR1A = (uint16_t)(F_CPU / 64u / TICK_HZ - 1u);
    TCCR1B = _BV(WGM12) | _BV(CS11) | _BV(CS10); /* CTC, clock / 64 */
#else
    OCR1A = (uint16_t)(F_CPU / 256u / TICK_HZ - 1u);
    TCCR1B = _BV(WGM12) | _BV(CS12); /* CTC, clock / 256 */
#endif
    TIMSK1 = _BV(OCIE1A);
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    say(line, "ticking\r\n");
    for (;;) {
        sleep_mode();
        cli();
        if (interrupts >= TICK_HZ) {
            interrupts = (uint16_t)(interrupts - TICK_HZ);
            sei();
            say(line, "tick ");
            say_number(line, ++seconds);
            say(line, "\r\n");
        }
        sei();
    }
}
