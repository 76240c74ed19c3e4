#include "host_file.h"

#include "descriptor_io.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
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
    const int fd = static_cast<int>(syscall(SYS_openat2, scope, path, &how, sizeof how));
    if (fd < 0 && (errno == EXDEV || errno == ELOOP)) {
        errno = EACCES;  // the name leads out of the folder
    }
    return fd;
}

// stat() of `path` from `scope`, without opening what it names.
int stat_in_scope(int scope, const char* path, struct stat* info)
{
    if (scope == kAnywhere) {
        return stat(path, info);
    }
    const int fd = open_in_scope(scope, path, O_PATH, 0);
    if (fd < 0) {
        return -1;
    }
    const int result = fstat(fd, info);
    close(fd);
    return result;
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

FILE* open_host_file(const char* path, const char* mode, int scope)
{
    const bool for_writing = mode[0] == 'w';
    // Looked at first, so that a device is never opened at all (opening a
    // serial port raises its modem lines; a FIFO for writing has no reader).
    struct stat info;
    const int looked = stat_in_scope(scope, path, &info);
    if (looked < 0 && errno == EACCES) {
        return nullptr;
    }
    if (looked == 0 && refusal_for(info) != 0) {
        return refuse(refusal_for(info));
    }
    const int flags = for_writing ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    const int fd = open_in_scope(scope, path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        return nullptr;
    }
    // The name may have been swapped for something else since it was looked at.
    int error = fstat(fd, &info) == 0 ? refusal_for(info) : errno;
    FILE* stream = nullptr;
    if (error == 0) {
        stream = fdopen(fd, mode);
    }
    if (stream == nullptr) {
        error = error != 0 ? error : errno;
        close(fd);
        return refuse(error);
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
