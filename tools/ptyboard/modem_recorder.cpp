// Preloaded into a program under test: records every DTR/RTS change it asks
// of a serial line (a pty can't carry them) and lets the request succeed.
// Each record is one line "<monotonic ns> SET|CLR <bits>" appended to the
// file named by MODEM_RECORD. Other ioctls pass through untouched.
//
// Breaks are recorded too, and let pass to the line: "BRK <duration>" for
// tcsendbreak (and TCSBRK with 0, which is what it does), "BRKON 0" and
// "BRKOFF 0" for TIOCSBRK and TIOCCBRK (wine's SetCommBreak, ClearCommBreak).
//
// Wine sets the lines with TIOCMGET + TIOCMSET instead: when the line can't
// answer TIOCMGET, the lines last set are reported, and a TIOCMSET records
// only the lines it changes. All lines start low; one state per process, as a
// program drives one serial line.

#include <cerrno>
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

constexpr int kRecordedLines = TIOCM_DTR | TIOCM_RTS;
int modem_lines = 0;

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

void record_modem_set(int lines)
{
    const int raised = lines & ~modem_lines & kRecordedLines;
    const int dropped = ~lines & modem_lines & kRecordedLines;
    if (raised != 0) {
        record("SET", raised);
    }
    if (dropped != 0) {
        record("CLR", dropped);
    }
    modem_lines = lines;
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
        modem_lines = request == TIOCMBIS ? (modem_lines | bits) : (modem_lines & ~bits);
        return 0;
    }
    if (request == TIOCMSET) {
        record_modem_set(argument != nullptr ? *static_cast<const int*>(argument) : 0);
        return 0;
    }
    static IoctlFunction real_ioctl = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    if (request == TCSBRK && argument == nullptr) {
        record("BRK", 0);
    } else if (request == TIOCSBRK) {
        record("BRKON", 0);
    } else if (request == TIOCCBRK) {
        record("BRKOFF", 0);
    }
    const int result = real_ioctl(fd, request, argument);
    if (request == TIOCMGET && result < 0 && (errno == ENOTTY || errno == EINVAL) && argument != nullptr) {
        *static_cast<int*>(argument) = modem_lines;
        return 0;
    }
    return result;
}

// glibc's tcsendbreak calls its own ioctl, not this one.
extern "C" int tcsendbreak(int fd, int duration) noexcept
{
    record("BRK", duration);
    static IoctlFunction real_ioctl = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    return real_ioctl(fd, TCSBRK, nullptr);
}
