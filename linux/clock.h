#pragma once
// Time and waiting as the program sees them. The terminal loop, the uploads
// and the file service wait only through a Clock, so a test can pass time
// itself instead of sleeping through real seconds.

#include <cstdint>
#include <poll.h>

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds from an arbitrary start; never goes back.
    virtual int64_t now() = 0;
    // As poll(2): waits up to `milliseconds` (-1: no limit) for the events asked.
    virtual int wait(struct pollfd* watch, nfds_t count, int milliseconds) = 0;
    // Sleeps the whole time.
    virtual void sleep(int milliseconds) = 0;
};

// The machine's monotonic clock and real waits.
class SystemClock : public Clock {
public:
    int64_t now() override;
    int wait(struct pollfd* watch, nfds_t count, int milliseconds) override;
    void sleep(int milliseconds) override;
};

// Milliseconds from `now` until `deadline`, as a wait's timeout (never negative).
int milliseconds_until(int64_t deadline, int64_t now);
