/*
 * Start-up of the Cortex-M0 examples, with no C library: a vector table and
 * a reset handler that copies .data, clears .bss and calls main() (the
 * symbols come from layout.ld).
 */
#include <stdint.h>

extern uint32_t __bss_start__, __bss_end__, __data_start__, __data_end__, __data_load__, __stack_top__;

int main(void);

void reset_handler(void)
{
    uint32_t *from = &__data_load__;
    uint32_t *to;
    for (to = &__data_start__; to < &__data_end__;) {
        *to++ = *from++;
    }
    for (to = &__bss_start__; to < &__bss_end__;) {
        *to++ = 0;
    }
    main();
    for (;;) {
    }
}

/* An exception the firmware has no handler for stops here (a debugger
 * shows where); fault.c's HardFault_Handler, linked in, takes the place
 * of this one and reports. */
static void unhandled_exception(void)
{
    for (;;) {
    }
}

void NMI_Handler(void) __attribute__((weak, alias("unhandled_exception")));
void HardFault_Handler(void) __attribute__((weak, alias("unhandled_exception")));

__attribute__((section(".vectors"), used)) static void (*const vectors[4])(void) = {
    (void (*)(void))&__stack_top__, reset_handler, NMI_Handler, HardFault_Handler};
