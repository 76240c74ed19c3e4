#pragma once
// Timestamps for what the board says: each line it starts is headed by the
// local time to the millisecond, "[HH:MM:SS.mmm] ". The stamp is written when
// the line's first byte comes, so it tells when the board began the line.

#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/switches.h"

// A local time of day, as the platform's clock reads it, with the date and
// the milliseconds since the program started, on a steady clock (never set
// back), for the times between.
struct TimeOfDay {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int milliseconds = 0;
    int year = 1970;
    int month = 1;
    int day = 1;
    int64_t steady_milliseconds = 0;
};

// "[HH:MM:SS.mmm] "
std::string format_stamp(const TimeOfDay& time);

class LineStamps {
public:
    explicit LineStamps(StampFormat format = StampFormat::wall) : format_(format) {}
    // `bytes` as they came, with a stamp (taken at `now`) before each that
    // begins a line. A line ends with LF.
    std::string stamp(const uint8_t* bytes, size_t count, const TimeOfDay& now);

private:
    std::string stamp_for(const TimeOfDay& now);

    StampFormat format_;
    bool at_line_start_ = true;
    bool started_ = false;        // a line has been stamped
    int64_t last_line_at_ = 0;    // steady ms: when the last line began
};
