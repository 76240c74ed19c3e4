#pragma once

#include "views/board_views.h"

#include <cstdint>

// The machine's local time of day (realtime clock, local time zone).
class LocalWallClock : public WallClock {
public:
    LocalWallClock();
    TimeOfDay time_of_day() override;

private:
    int64_t started_;  // the steady clock when the program started
};
