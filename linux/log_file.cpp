#include "log_file.h"
#include "system_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kNewFileMode = 0666;  // as fopen creates, less the umask
const char kNotALog[] = "not a regular file or a FIFO";
const char kNoReader[] = "a FIFO with no reader";

bool may_be_log(const struct stat& info) { return S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode); }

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
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && !may_be_log(info)) {
        return refuse(-1, why, kNotALog);
    }
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        return refuse(-1, why, errno == ENXIO ? kNoReader : system_error_text(errno));
    }
    // The name may have been swapped since it was looked at.
    if (fstat(fd, &info) != 0 || !may_be_log(info)) {
        return refuse(fd, why, kNotALog);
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
