#include "terminal/clock.h"

#include <climits>

int milliseconds_until(int64_t deadline, int64_t now)
{
    if (deadline <= now) {
        return 0;
    }
    return deadline - now > INT_MAX ? INT_MAX : static_cast<int>(deadline - now);
}
