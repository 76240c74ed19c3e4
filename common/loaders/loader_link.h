#pragma once
// What a bootloader's protocol runs over: the line's bytes and the time. The session gives one over its Port and Clock; the tests one
// over a fake bootloader and a clock they move.

#include "terminal/clock.h"

#include <cstddef>
#include <cstdint>
#include <string>

class LoaderLink {
public:
    virtual ~LoaderLink() = default;
    virtual void send(const uint8_t* bytes, size_t count) = 0;
    // The next byte (0 to 255), waiting up to `milliseconds`; kLate when none
    // came, kLineGone when the line has ended.
    static constexpr int kLate = -1;
    static constexpr int kLineGone = -2;
    virtual int receive(int milliseconds) = 0;
    // Drops what arrived and was not read (a bootloader's noise, an
    // application's output before the reset).
    virtual void discard_input() = 0;
    virtual Clock& clock() = 0;
};

// Where a loader's words go: lines of its own, and a progress line that a
// terminal redraws in place.
class LoaderReport {
public:
    virtual ~LoaderReport() = default;
    virtual void say(const std::string& line) = 0;
    // The progress line as it is now; `last` when its phase is over.
    virtual void progress(const std::string& line, bool last) = 0;
};
