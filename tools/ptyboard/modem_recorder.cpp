// Preloaded into a program under test: records every DTR/RTS change it asks
// of a serial line (a pty can't carry them) and lets the request succeed.
// Each record is one line "<monotonic ns> SET|CLR <bits>" appended to the
// file named by MODEM_RECORD. Other ioctls pass through untouched.
//
// Breaks are recorded too, and let pass to the line: "BRK <duration>" for
// tcsendbreak (and TCSBRK with 0, which is what it does), "BRKON 0" and
// "BRKOFF 0" for TIOCSBRK and TIOCCBRK (wine's SetCommBreak, ClearCommBreak).
//
// A pty takes no parity, stop bits or character size (newer kernels refuse
// the whole tcsetattr). With MODEM_RECORD_FRAMES=1, a serial line's settings
// (tcsetattr, TCSETS) reach the pty without them, the line keeps them as a
// port does (tcgetattr and TCGETS report them as set), and each setting adds
// "FRAME <bits>": those c_cflag bits (CSIZE, CSTOPB, PARENB, PARODD), so a
// simulated board can tell 8E1 from 8N1. The program's own terminal (its
// keyboard's raw mode, the controlling terminal) is left as it is.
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
#include <sys/stat.h>
#include <termios.h>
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

// The program's own terminal (its keyboard's raw mode) is no serial line:
// the controlling terminal, not standard input (stty -F makes the line its
// standard input).
bool is_console(int fd)
{
    struct stat line;
    struct stat console;
    if (fstat(fd, &line) != 0) {
        return true;
    }
    const int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        return false;
    }
    const bool same = fstat(terminal, &console) == 0 && console.st_rdev == line.st_rdev;
    close(terminal);
    return same;
}

constexpr tcflag_t kFrameBits = CSIZE | CSTOPB | PARENB | PARODD;

// The framing each line was last set to, by device (a port keeps it from
// one open to the next), for as long as the program runs.
struct KeptFrame {
    dev_t device;
    tcflag_t bits;
};
KeptFrame kept_frames[16];
size_t kept_count = 0;

KeptFrame* kept_frame(int fd, bool add)
{
    struct stat line;
    if (fstat(fd, &line) != 0) {
        return nullptr;
    }
    for (size_t i = 0; i < kept_count; ++i) {
        if (kept_frames[i].device == line.st_rdev) {
            return &kept_frames[i];
        }
    }
    if (!add || kept_count == sizeof kept_frames / sizeof kept_frames[0]) {
        return nullptr;
    }
    kept_frames[kept_count] = {line.st_rdev, 0};
    return &kept_frames[kept_count++];
}

// What the pty is given in place of `settings`; the framing kept for the line.
bool frames_kept()
{
    const char* wanted = getenv("MODEM_RECORD_FRAMES");
    return wanted != nullptr && wanted[0] == '1';
}

struct termios keep_frame(int fd, const struct termios& settings)
{
    struct termios taken = settings;
    if (!frames_kept() || is_console(fd)) {
        return taken;
    }
    record("FRAME", static_cast<int>(settings.c_cflag & kFrameBits));
    if (KeptFrame* kept = kept_frame(fd, true)) {
        kept->bits = settings.c_cflag & kFrameBits;
    }
    taken.c_cflag = (taken.c_cflag & ~kFrameBits) | CS8;
    return taken;
}

void report_frame(int fd, tcflag_t& cflag)
{
    if (!frames_kept()) {
        return;
    }
    if (const KeptFrame* kept = kept_frame(fd, false)) {
        cflag = (cflag & ~kFrameBits) | kept->bits;
    }
}

// The kernel's own termios, which TCSETS and TCGETS take: shorter than
// glibc's, its first fields alike.
struct KernelTermios {
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
};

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
    if ((request == TCSETS || request == TCSETSW || request == TCSETSF) && argument != nullptr && frames_kept() &&
        !is_console(fd)) {
        KernelTermios taken = *static_cast<const KernelTermios*>(argument);
        struct termios asked = {};
        asked.c_cflag = taken.c_cflag;
        taken.c_cflag = keep_frame(fd, asked).c_cflag;
        return real_ioctl(fd, request, &taken);
    }
    if (request == TCSBRK && argument == nullptr) {
        record("BRK", 0);
    } else if (request == TIOCSBRK) {
        record("BRKON", 0);
    } else if (request == TIOCCBRK) {
        record("BRKOFF", 0);
    }
    const int result = real_ioctl(fd, request, argument);
    if (request == TCGETS && result == 0 && argument != nullptr) {
        report_frame(fd, static_cast<KernelTermios*>(argument)->c_cflag);
    }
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

// glibc's tcsetattr calls its own ioctl, not this one.
extern "C" int tcsetattr(int fd, int actions, const struct termios* settings) noexcept
{
    using TcsetattrFunction = int (*)(int, int, const struct termios*);
    static TcsetattrFunction real_tcsetattr = reinterpret_cast<TcsetattrFunction>(dlsym(RTLD_NEXT, "tcsetattr"));
    if (settings == nullptr) {
        return real_tcsetattr(fd, actions, settings);
    }
    const struct termios taken = keep_frame(fd, *settings);
    return real_tcsetattr(fd, actions, &taken);
}

extern "C" int tcgetattr(int fd, struct termios* settings) noexcept
{
    using TcgetattrFunction = int (*)(int, struct termios*);
    static TcgetattrFunction real_tcgetattr = reinterpret_cast<TcgetattrFunction>(dlsym(RTLD_NEXT, "tcgetattr"));
    const int result = real_tcgetattr(fd, settings);
    if (result == 0 && settings != nullptr) {
        report_frame(fd, settings->c_cflag);
    }
    return result;
}
