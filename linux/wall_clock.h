#pragma once

#include "views/board_views.h"

// The machine's local time of day (realtime clock, local time zone).
class LocalWallClock : public WallClock {
public:
    TimeOfDay time_of_day() override;
};
