#include "views/line_stamps.h"

#include <cstdio>

std::string format_stamp(const TimeOfDay& time)
{
    char text[32];
    std::snprintf(text, sizeof text, "[%02d:%02d:%02d.%03d] ", time.hours, time.minutes, time.seconds,
                  time.milliseconds);
    return text;
}

namespace {

std::string elapsed(int64_t milliseconds, bool with_hours)
{
    const long long ms = milliseconds < 0 ? 0 : static_cast<long long>(milliseconds);
    char text[48];
    if (with_hours) {
        std::snprintf(text, sizeof text, "[+%lld:%02lld:%02lld.%03lld] ", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
    } else {
        std::snprintf(text, sizeof text, "[+%lld.%03lld] ", ms / 1000, ms % 1000);
    }
    return text;
}

}  // namespace

// The first line stamped is +0.000 after no line.
std::string LineStamps::stamp_for(const TimeOfDay& now)
{
    if (!started_) {
        started_ = true;
        last_line_at_ = now.steady_milliseconds;
    }
    const int64_t since_line = now.steady_milliseconds - last_line_at_;
    last_line_at_ = now.steady_milliseconds;
    switch (format_) {
    case StampFormat::since_start: return elapsed(now.steady_milliseconds, true);
    case StampFormat::since_line: return elapsed(since_line, false);
    case StampFormat::iso: {
        char text[48];
        std::snprintf(text, sizeof text, "[%04d-%02d-%02dT%02d:%02d:%02d.%03d] ", now.year, now.month, now.day,
                      now.hours, now.minutes, now.seconds, now.milliseconds);
        return text;
    }
    case StampFormat::wall: break;
    }
    return format_stamp(now);
}

std::string LineStamps::stamp(const uint8_t* bytes, size_t count, const TimeOfDay& now)
{
    std::string out;
    out.reserve(count + 16);
    for (size_t at = 0; at < count; ++at) {
        if (at_line_start_) {
            out += stamp_for(now);
        }
        out += static_cast<char>(bytes[at]);
        at_line_start_ = bytes[at] == '\n';
    }
    return out;
}
