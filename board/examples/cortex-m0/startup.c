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

__attribute__((section(".vectors"), used)) static void (*const vectors[2])(void) = {
    (void (*)(void))&__stack_top__, reset_handler};
