/*
 * Fault reports on an ATmega328P. Neither a bad interrupt nor an assert
 * leaves more than a return address on the stack: the handlers read it
 * there before any prologue moves the stack pointer. The AVR pushes the
 * word address, high byte nearest the top; addr2line wants bytes.
 */
#include "fault_demo.h"
#include "qv_fault.h"

#include <avr/interrupt.h>
#include <avr/io.h>

__attribute__((used, noreturn)) void qv_avr_fault_from_stack(uint16_t stack_pointer, uint8_t is_assert);

void qv_avr_fault_from_stack(uint16_t stack_pointer, uint8_t is_assert)
{
    const volatile uint8_t *stack = (const volatile uint8_t *)stack_pointer;
    const uint32_t word_address = ((uint32_t)stack[1] << 8) | stack[2];
    /* An interrupt stacks where it stopped; a call, where it returns to. */
    const qv_fault_word words[] = {{is_assert ? "RA" : "PC", word_address * 2u}};
    cli();
    qv_report_fault(qv_fault_line(), is_assert ? "assert failed" : "bad interrupt", words, 1);
    for (;;) {
    }
}

/* An interrupt enabled with no handler of its own. */
ISR(BADISR_vect, ISR_NAKED)
{
    __asm__ volatile("in r24, __SP_L__\n\t"
                     "in r25, __SP_H__\n\t"
                     "ldi r22, 0\n\t"
                     "jmp qv_avr_fault_from_stack\n\t");
}

__attribute__((naked, noinline, noreturn)) void qv_assert_failed(void)
{
    __asm__ volatile("in r24, __SP_L__\n\t"
                     "in r25, __SP_H__\n\t"
                     "ldi r22, 1\n\t"
                     "jmp qv_avr_fault_from_stack\n\t");
}

/* Timer 0's overflow enabled without its handler: it interrupts this loop. */
__attribute__((noinline)) static void wait_for_the_timer(void)
{
    volatile uint8_t spins = 0;
    for (;;) { spins++; } /* fault example: the bad interrupt */
}

void board_fault(void)
{
    TCCR0B = _BV(CS00);
    TIMSK0 = _BV(TOIE0);
    sei();
    wait_for_the_timer();
}
