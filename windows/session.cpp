#include "session.h"

#include "console_line.h"
#include "console_text.h"

void ConsoleSink::put(const uint8_t* bytes, size_t count)
{
    write_board_bytes(reinterpret_cast<const char*>(bytes), count);
    shown_on_standard_output(reinterpret_cast<const char*>(bytes), count);
}

void Session::show_board_through(BoardViews& views)
{
    pipeline_.clear_sinks();
    views.attach_to(pipeline_);
}
