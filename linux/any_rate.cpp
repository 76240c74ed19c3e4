#include "any_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool set_any_rate(int fd, int rate)
{
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) < 0) {
        return false;
    }
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(rate);
    tio.c_ospeed = static_cast<speed_t>(rate);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

int rate_in_force(int fd)
{
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) < 0) {
        return -1;
    }
    return static_cast<int>(tio.c_ospeed);
}
