#pragma once
// Time as the terminal sees it. The loop, the uploads and the file service
// read time and sleep only through a Clock, so a test can pass time itself
// instead of sleeping through real seconds.

#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds from an arbitrary start; never goes back.
    virtual int64_t now() = 0;
    // Sleeps the whole time.
    virtual void sleep(int milliseconds) = 0;
};

// Milliseconds from `now` until `deadline`, as a wait's timeout (never negative).
int milliseconds_until(int64_t deadline, int64_t now);
