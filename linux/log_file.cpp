#include "log_file.h"
#include "host_file.h"
#include "system_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kNotALog[] = "not a regular file or a FIFO";
const char kNoReader[] = "a FIFO with no reader";

int refusal_for_log(const struct stat& info)
{
    return S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) ? 0 : ENODEV;
}

std::FILE* refuse(int fd, std::string& why, const std::string& reason)
{
    if (fd >= 0) {
        close(fd);
    }
    why = reason;
    return nullptr;
}

}  // namespace

std::FILE* open_log_file(const std::string& path, std::string& why)
{
    // Looked at before it is opened: opening a serial device raises its
    // modem lines, which may reset a board.
    const int fd = open_checked(kAnywhere, path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                refusal_for_log);
    if (fd < 0) {
        const int error = errno;
        return refuse(-1, why, error == ENODEV ? kNotALog : error == ENXIO ? kNoReader : system_error_text(error));
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        return refuse(fd, why, system_error_text(errno));
    }
    // A FIFO stays non-blocking: a reader that stops must not stop the
    // session (the log keeps what waits, up to its limit); a file is written
    // as ever.
    if (!S_ISFIFO(info.st_mode)) {
        fcntl(fd, F_SETFL, O_APPEND);
    }
    std::FILE* file = fdopen(fd, "ab");
    if (file == nullptr) {
        return refuse(fd, why, system_error_text(errno));
    }
    return file;
}
