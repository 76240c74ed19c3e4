#include "wall_clock.h"

#include <ctime>

TimeOfDay LocalWallClock::time_of_day()
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    TimeOfDay time;
    time.hours = local.tm_hour;
    time.minutes = local.tm_min;
    time.seconds = local.tm_sec;
    time.milliseconds = static_cast<int>(now.tv_nsec / 1000000);
    return time;
}
