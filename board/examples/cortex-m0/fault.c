/*
 * Fault reports on a Cortex-M0. A HardFault stacks r0-r3, r12, LR, PC and
 * xPSR on the stack that was in use, MSP or PSP as EXC_RETURN's bit 2 (in
 * LR on entry) tells; the handler reads them there. The assert reads its
 * caller's return address from LR before anything can change it. Both are
 * naked stubs that hand on to C: the Cortex-M0 has no CBZ or IT, so the
 * choice of stack is a TST and a branch.
 */
#include "fault_demo.h"
#include "qv_fault.h"

#include <stdint.h>

enum { FRAME_LR = 5, FRAME_PC = 6, FRAME_XPSR = 7 };

__attribute__((used, noreturn)) void qv_m0_report_hard_fault(const uint32_t *frame);
__attribute__((used, noreturn)) void qv_m0_report_assert(uint32_t link_register);

static __attribute__((noreturn)) void stop_here(void)
{
    for (;;) {
    }
}

void qv_m0_report_hard_fault(const uint32_t *frame)
{
    const qv_fault_word words[] = {
        {"PC", frame[FRAME_PC]}, {"LR", frame[FRAME_LR]}, {"xPSR", frame[FRAME_XPSR]}};
    qv_report_fault(qv_fault_line(), "HardFault", words, 3);
    stop_here();
}

void qv_m0_report_assert(uint32_t link_register)
{
    /* LR holds the Thumb bit; the return address is the byte after the call. */
    const qv_fault_word words[] = {{"RA", link_register & ~1u}};
    __asm__ volatile("cpsid i" ::: "memory");
    qv_report_fault(qv_fault_line(), "assert failed", words, 1);
    stop_here();
}

/* The vector table's HardFault entry (startup.c's is a weak default). */
__attribute__((naked)) void HardFault_Handler(void)
{
    __asm__ volatile("movs r0, #4\n\t"
                     "mov r1, lr\n\t"
                     "tst r0, r1\n\t"
                     "bne 1f\n\t"
                     "mrs r0, msp\n\t"
                     "b 2f\n"
                     "1:\n\t"
                     "mrs r0, psp\n"
                     "2:\n\t"
                     "bl qv_m0_report_hard_fault\n\t");
}

__attribute__((naked, noinline, noreturn)) void qv_assert_failed(void)
{
    __asm__ volatile("mov r0, lr\n\t"
                     "bl qv_m0_report_assert\n\t");
}

/* A word of code no Cortex-M0 defines: the core takes it as a HardFault. */
__attribute__((noinline)) static void run_an_undefined_instruction(void)
{
    __asm__ volatile("udf #0"); /* fault example: the undefined instruction */
}

#ifdef QV_EXAMPLE_PROCESS_STACK
/* Runs `run` on the process stack from `top`, as an RTOS's thread runs, its
 * return address still board_fault's: a jump, not a call. */
__attribute__((naked, noinline)) static void run_on_the_process_stack(void (*run)(void), uint32_t *top)
{
    (void)run;
    (void)top;
    __asm__ volatile("msr psp, r1\n\t"
                     "movs r1, #2\n\t" /* CONTROL.SPSEL: thread mode on PSP */
                     "msr control, r1\n\t"
                     "isb\n\t"
                     "bx r0\n\t");
}

static uint32_t process_stack[64] __attribute__((aligned(8)));
#endif

/* Faults on the main stack, or on the process stack when built with
 * -DQV_EXAMPLE_PROCESS_STACK: the handler finds the frame on either. */
void board_fault(void)
{
#ifdef QV_EXAMPLE_PROCESS_STACK
    run_on_the_process_stack(run_an_undefined_instruction, process_stack + 64); /* fault example: process stack call */
#else
    run_an_undefined_instruction(); /* fault example: main stack call */
#endif
}
