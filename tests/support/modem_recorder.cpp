// Preloaded into a program under test: records every DTR/RTS change it asks
// of a serial line (a pty can't carry them) and lets the request succeed.
// Each record is one line "<monotonic ns> SET|CLR <bits>" appended to the
// file named by MODEM_RECORD. Other ioctls pass through untouched.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

void record(const char* change, int bits)
{
    const char* path = getenv("MODEM_RECORD");
    if (path == nullptr) {
        return;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[96];
    const int length = snprintf(line, sizeof line, "%lld %s %d\n",
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, change, bits);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!write(fd, line, static_cast<size_t>(length));
        close(fd);
    }
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);

    if (request == TIOCMBIS || request == TIOCMBIC) {
        const int bits = argument != nullptr ? *static_cast<const int*>(argument) : 0;
        record(request == TIOCMBIS ? "SET" : "CLR", bits);
        return 0;
    }
    static IoctlFunction real_ioctl = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    return real_ioctl(fd, request, argument);
}
