#include "descriptor_io.h"

#include "terminal/terminal_io.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

long read_now(int fd, uint8_t* into, size_t most)
{
    for (;;) {
        const ssize_t received = ::read(fd, into, most);
        if (received > 0) {
            return static_cast<long>(received);
        }
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return kNothingNow;
        }
        return received == 0 ? kEnded : kFailed;
    }
}

long write_now(int fd, const uint8_t* bytes, size_t count, bool socket)
{
    for (;;) {
        // A peer that has gone must not end the program with SIGPIPE.
        const ssize_t written = socket ? ::send(fd, bytes, count, MSG_NOSIGNAL) : ::write(fd, bytes, count);
        if (written >= 0) {
            return static_cast<long>(written);
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? kNothingNow : kFailed;
    }
}
