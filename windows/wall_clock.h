#pragma once

#include "views/board_views.h"

#include <cstdint>

// The local time of day, as Windows keeps it.
class LocalWallClock : public WallClock {
public:
    LocalWallClock();
    TimeOfDay time_of_day() override;

private:
    unsigned long long started_;  // the steady clock when the program started
};
