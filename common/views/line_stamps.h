#pragma once
// Timestamps for what the board says: each line it starts is headed by the
// local time to the millisecond, "[HH:MM:SS.mmm] ". The stamp is written when
// the line's first byte comes, so it tells when the board began the line.

#include <cstddef>
#include <cstdint>
#include <string>

// A local time of day, as the platform's clock reads it.
struct TimeOfDay {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int milliseconds = 0;
};

// "[HH:MM:SS.mmm] "
std::string format_stamp(const TimeOfDay& time);

class LineStamps {
public:
    // `bytes` as they came, with a stamp (taken at `now`) before each that
    // begins a line. A line ends with LF.
    std::string stamp(const uint8_t* bytes, size_t count, const TimeOfDay& now);

private:
    bool at_line_start_ = true;
};
