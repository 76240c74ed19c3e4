/* The logger example as a firmware: the MCU's glue gives it the line. */
#include "board_line.h"
#include "logger.h"

int main(void)
{
    logger_run(board_line_start());
    for (;;) {
    }
}
