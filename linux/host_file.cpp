#include "host_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

}  // namespace

FILE* open_host_file(const char* path, const char* mode)
{
    const bool for_writing = mode[0] == 'w';
    // Looked at first, so that a device is never opened at all (opening a
    // serial port raises its modem lines; a FIFO for writing has no reader).
    struct stat info;
    if (stat(path, &info) == 0 && refusal_for(info) != 0) {
        return refuse(refusal_for(info));
    }
    const int flags = for_writing ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    const int fd = open(path, flags | O_NONBLOCK | O_NOCTTY, kNewFileMode);
    if (fd < 0) {
        return nullptr;
    }
    // The name may have been swapped for something else since it was looked at.
    int error = fstat(fd, &info) == 0 ? refusal_for(info) : errno;
    FILE* stream = nullptr;
    if (error == 0 && fcntl(fd, F_SETFL, 0) == 0) {
        stream = fdopen(fd, mode);
    }
    if (stream == nullptr) {
        error = error != 0 ? error : errno;
        close(fd);
        return refuse(error);
    }
    return stream;
}
