#include "poll_clock.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

int64_t SystemClock::now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int SystemClock::wait(struct pollfd* watch, nfds_t count, int milliseconds)
{
    return poll(watch, count, milliseconds);
}

// A stop and `fg` run the SIGCONT handler, which would cut a plain sleep short.
void SystemClock::sleep(int milliseconds)
{
    struct timespec left = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
