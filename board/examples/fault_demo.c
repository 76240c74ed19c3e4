#include "fault_demo.h"

#include "qv_fault.h"

static void say(const qv_link *link, const char *text)
{
    while (*text != '\0') {
        link->send(link->context, (uint8_t)*text++);
    }
}

/* A reading that can't be: the assert a test decodes. */
__attribute__((noinline, noclone)) static void check_reading(volatile int reading)
{
    QV_ASSERT(reading < 10); /* fault example: the assert */
}

void fault_demo_run(const qv_link *link)
{
    qv_fault_use_line(link);
    qv_say_build_id(link);
    say(link, "fault example: a fails an assert, f faults\r\n");
    for (;;) {
        const int key = link->receive(link->context, 1000);
        if (key == 'a') {
            check_reading(42);
        } else if (key == 'f') {
            board_fault();
        }
    }
}
