#include "standard_streams.h"
#include "system_error.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kStandardDescriptors = 3;

bool same_device(const struct stat& info, const char* path)
{
    struct stat other;
    return stat(path, &other) == 0 && S_ISCHR(other.st_mode) && other.st_rdev == info.st_rdev;
}

}  // namespace

void guard_standard_descriptors()
{
    for (int fd = 0; fd < kStandardDescriptors; ++fd) {
        // open() takes the lowest free number, which is this one.
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) < 0) {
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
    // Standard input is the console only when it is a terminal: a script's
    // /dev/null is no console, whatever else names it.
    struct stat keyboard;
    const bool is_keyboard = isatty(STDIN_FILENO) && fstat(STDIN_FILENO, &keyboard) == 0 &&
                             S_ISCHR(keyboard.st_mode) && keyboard.st_rdev == info.st_rdev;
    return is_keyboard || same_device(info, "/dev/tty");
}
