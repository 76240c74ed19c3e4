#include "wall_clock.h"

#include <ctime>

namespace {

int64_t steady_milliseconds()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

LocalWallClock::LocalWallClock() : started_(steady_milliseconds()) {}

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
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.steady_milliseconds = steady_milliseconds() - started_;
    return time;
}
