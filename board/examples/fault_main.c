/* The fault example as a firmware: the MCU's glue gives it the line. */
#include "board_line.h"
#include "fault_demo.h"

int main(void)
{
    fault_demo_run(board_line_start());
    for (;;) {
    }
}
