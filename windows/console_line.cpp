#include "console_line.h"

#include "line_start.h"

#include <conio.h>
#include <cstdio>

namespace {

LineStart line;
bool last_on_console = false;

}  // namespace

void shown_on_standard_output(const char* bytes, size_t count)
{
    if (count > 0) {
        line.shown(bytes, count);
        last_on_console = false;
    }
}

void shown_on_console(const char* bytes, size_t count)
{
    if (count > 0) {
        line.shown(bytes, count);
        last_on_console = true;
    }
}

// Standard output is in text mode, so its LF shows as CR LF; the console's
// own LF (processed output) returns to the line's start too.
void start_fresh_line()
{
    if (line.at_start()) {
        return;
    }
    if (last_on_console) {
        _cputs("\n");
    } else {
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
    line.shown("\n", 1);
}
