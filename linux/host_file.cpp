#include "host_file.h"

#include "descriptor_io.h"
#include "settings/input_file.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr mode_t kNewFileMode = 0666;  // as fopen creates, less the umask

bool is_dev_null(const struct stat& info)
{
    struct stat null_info;
    return S_ISCHR(info.st_mode) && stat("/dev/null", &null_info) == 0 && S_ISCHR(null_info.st_mode) &&
           info.st_rdev == null_info.st_rdev;
}

// 0 for what may be served, otherwise the errno that refuses it.
int refusal_for(const struct stat& info)
{
    if (S_ISREG(info.st_mode) || is_dev_null(info)) {
        return 0;
    }
    return S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
}

int refusal_unless_regular(const struct stat& info)
{
    return S_ISREG(info.st_mode) ? 0 : S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
}

FILE* refuse(int error)
{
    errno = error;
    return nullptr;
}

// open() of `path` from `scope`; inside a scope the kernel itself keeps every
// step of the name (links included) beneath the folder.
int open_in_scope(int scope, const char* path, int flags, mode_t mode)
{
    if (scope == kAnywhere) {
        return open(path, flags, mode);
    }
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // A ".." looked up while anything on the system is renamed gives EAGAIN:
    // the kernel could not be sure, and asks for another try.
    constexpr int kMostTries = 100;
    int fd = -1;
    for (int tries = 0; tries < kMostTries; ++tries) {
        fd = static_cast<int>(syscall(SYS_openat2, scope, path, &how, sizeof how));
        if (fd >= 0 || errno != EAGAIN) {
            break;
        }
    }
    if (fd < 0 && (errno == EXDEV || errno == ELOOP)) {
        errno = EACCES;  // the name leads out of the folder
    }
    return fd;
}

// A file held by an O_PATH descriptor opened for real: the very file that
// was looked at, whatever its name leads to by now.
int reopen(int held, int flags)
{
    const std::string own_name = "/proc/self/fd/" + std::to_string(held);
    return open(own_name.c_str(), flags & ~(O_CREAT | O_EXCL));
}

// A name that leads nowhere is made a new file with O_EXCL, which never
// opens what is there already and never follows a link: a link that leads
// nowhere is followed here one step at a time, and a name made meanwhile is
// looked at again.
constexpr int kLookAgainTries = 8;

// Where the link `name` leads, as a name from the same place; `name` itself
// when it is no link (any more).
std::string link_target(int scope, const std::string& name)
{
    const int link = open_in_scope(scope, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    char target[4096];
    const ssize_t length = link < 0 ? -1 : readlinkat(link, "", target, sizeof target);
    if (link >= 0) {
        close(link);
    }
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) {
        return name;
    }
    const std::string to(target, static_cast<size_t>(length));
    const size_t slash = name.rfind('/');
    return to[0] == '/' || slash == std::string::npos ? to : name.substr(0, slash + 1) + to;
}

}  // namespace

int open_file_scope(const char* dir)
{
    return open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int scope_unkept_reason(int scope)
{
    const int fd = open_in_scope(scope, ".", O_PATH | O_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    close(fd);
    return 0;
}

int open_checked(int scope, const char* path, int flags, int (*refusal)(const struct stat&))
{
    std::string name = path;
    for (int tries = 0; tries < kLookAgainTries; ++tries) {
        // O_PATH opens nothing: no driver is called (a serial port's modem
        // lines stay as they are), no FIFO waits for its other end.
        const int held = open_in_scope(scope, name.c_str(), O_PATH | O_CLOEXEC, 0);
        if (held < 0 && errno == ENOENT && (flags & O_CREAT) != 0) {
            const int made = open_in_scope(scope, name.c_str(), flags | O_EXCL, kNewFileMode);
            if (made >= 0 || errno != EEXIST) {
                return made;
            }
            name = link_target(scope, name);
            continue;
        }
        if (held < 0) {
            return -1;
        }
        struct stat info;
        int error = fstat(held, &info) == 0 ? refusal(info) : errno;
        const int fd = error == 0 ? reopen(held, flags) : -1;
        error = fd < 0 && error == 0 ? errno : error;
        close(held);
        errno = error;
        return fd;
    }
    errno = ELOOP;
    return -1;
}

FILE* open_host_file(const char* path, const char* mode, int scope)
{
    const bool for_writing = mode[0] == 'w';
    const int flags = for_writing ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    const int fd = open_checked(scope, path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, refusal_for);
    if (fd < 0) {
        return nullptr;
    }
    FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        const int error = errno;
        close(fd);
        return refuse(error);
    }
    return stream;
}

std::FILE* open_regular_file(const std::string& path)
{
    const int fd = open_checked(kAnywhere, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                refusal_unless_regular);
    FILE* stream = fd < 0 ? nullptr : fdopen(fd, "rb");
    if (fd >= 0 && stream == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

size_t write_through(FILE* stream, const unsigned char* bytes, size_t length, int& error)
{
    const int fd = fileno(stream);
    size_t written = 0;
    error = 0;
    while (written < length) {
        const long result = write_now(fd, bytes + written, length - written);
        if (result > 0) {
            written += static_cast<size_t>(result);
        } else {
            error = result == 0 ? EIO : errno;
            break;
        }
    }
    return written;
}
