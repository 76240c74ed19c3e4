#pragma once

#include "views/board_views.h"

// The local time of day, as Windows keeps it.
class LocalWallClock : public WallClock {
public:
    TimeOfDay time_of_day() override;
};
