#pragma once
// Time and waiting as quorvel sees them: the core's Clock, and poll(2) on
// descriptors through it, so a test can pass time itself instead of
// sleeping through real seconds.

#include "terminal/clock.h"

#include <cstdint>
#include <poll.h>

class PollClock : public Clock {
public:
    // As poll(2): waits up to `milliseconds` (-1: no limit) for the events asked.
    virtual int wait(struct pollfd* watch, nfds_t count, int milliseconds) = 0;
};

// The machine's monotonic clock and real waits.
class SystemClock : public PollClock {
public:
    int64_t now() override;
    int wait(struct pollfd* watch, nfds_t count, int milliseconds) override;
    void sleep(int milliseconds) override;
};
