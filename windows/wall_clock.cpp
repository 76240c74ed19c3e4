#include "wall_clock.h"

#include <windows.h>

LocalWallClock::LocalWallClock() : started_(GetTickCount64()) {}

TimeOfDay LocalWallClock::time_of_day()
{
    SYSTEMTIME local;
    GetLocalTime(&local);
    TimeOfDay time;
    time.hours = local.wHour;
    time.minutes = local.wMinute;
    time.seconds = local.wSecond;
    time.milliseconds = local.wMilliseconds;
    time.year = local.wYear;
    time.month = local.wMonth;
    time.day = local.wDay;
    time.steady_milliseconds = static_cast<int64_t>(GetTickCount64() - started_);
    return time;
}
