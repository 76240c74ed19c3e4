#include "views/line_stamps.h"

#include <cstdio>

std::string format_stamp(const TimeOfDay& time)
{
    char text[32];
    std::snprintf(text, sizeof text, "[%02d:%02d:%02d.%03d] ", time.hours, time.minutes, time.seconds,
                  time.milliseconds);
    return text;
}

std::string LineStamps::stamp(const uint8_t* bytes, size_t count, const TimeOfDay& now)
{
    std::string out;
    out.reserve(count + 16);
    for (size_t at = 0; at < count; ++at) {
        if (at_line_start_) {
            out += format_stamp(now);
        }
        out += static_cast<char>(bytes[at]);
        at_line_start_ = bytes[at] == '\n';
    }
    return out;
}
