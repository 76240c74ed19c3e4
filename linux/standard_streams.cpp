#include "standard_streams.h"
#include "system_error.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr int kStandardDescriptors = 3;

bool same_device(const struct stat& info, const char* path)
{
    struct stat other;
    return stat(path, &other) == 0 && S_ISCHR(other.st_mode) && other.st_rdev == info.st_rdev;
}

// A terminal on one of the standard descriptors; with a script or -u,
// standard input may be anything while the output still goes to the terminal.
bool is_standard_terminal(int fd, const struct stat& info)
{
    struct stat terminal;
    return isatty(fd) && fstat(fd, &terminal) == 0 && S_ISCHR(terminal.st_mode) && terminal.st_rdev == info.st_rdev;
}

// The controlling terminal's device, from the kernel's tty_nr in
// /proc/self/stat (the name /dev/tty stats as a device of its own).
bool is_controlling_terminal(const struct stat& info)
{
    std::FILE* file = std::fopen("/proc/self/stat", "r");
    if (file == nullptr) {
        return false;
    }
    char text[1024];
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    const char* after_name = std::strrchr(text, ')');  // the name may hold anything but this last ')'
    unsigned long tty_nr = 0;
    if (after_name == nullptr || std::sscanf(after_name, ") %*c %*d %*d %*d %lu", &tty_nr) != 1 || tty_nr == 0) {
        return false;
    }
    const unsigned int tty_major = (tty_nr >> 8) & 0xFFF;
    const unsigned int tty_minor = (tty_nr & 0xFF) | ((tty_nr >> 12) & 0xFFF00);
    return major(info.st_rdev) == tty_major && minor(info.st_rdev) == tty_minor;
}

}  // namespace

void guard_standard_descriptors()
{
    // Ascending order matters: with 0 and 1 filled, a closed 2 is the lowest free number.
    for (int fd = 0; fd < kStandardDescriptors; ++fd) {
        // open() takes the lowest free number, which is this one.
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) < 0) {
            // No message, since descriptor 2 may itself be closed.
            _exit(1);
        }
    }
    signal(SIGPIPE, SIG_IGN);
}

bool make_console_writable()
{
    const int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) {
        return true;
    }
    const char* name = ttyname(STDIN_FILENO);
    const int fd = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) {
        fprintf(stderr, "\nStandard input is read-only and its terminal can't be opened for writing: %s\n",
                system_error_text(errno).c_str());
        return false;
    }
    close(fd);
    return true;
}

bool is_own_console(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && is_own_console_device(info);
}

bool is_own_console_device(const struct stat& info)
{
    if (!S_ISCHR(info.st_mode)) {
        return false;
    }
    // A standard descriptor counts only when it is a terminal: a script's
    // /dev/null is no console, whatever else names it.
    for (int fd = 0; fd < kStandardDescriptors; ++fd) {
        if (is_standard_terminal(fd, info)) {
            return true;
        }
    }
    return is_controlling_terminal(info) || same_device(info, "/dev/tty");
}
