/*
 * Turns the system's local time into a TimeOfDay, leaving the date out.
 */
#include "wall_clock.h"

#include <windows.h>

TimeOfDay LocalWallClock::time_of_day()
{
    SYSTEMTIME local;
    // One call fills all four parts, so they belong to the same instant.
    GetLocalTime(&local);
    TimeOfDay time;
    time.hours = local.wHour;
    time.minutes = local.wMinute;
    time.seconds = local.wSecond;
    time.milliseconds = local.wMilliseconds;
    return time;
}
