#include "network_line.h"
#include "system_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kTcp[] = "tcp:";
constexpr char kUnix[] = "unix:";

bool begins_with(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

// A connect started on a non-blocking socket: under way (TCP's
// EINPROGRESS), done, or failed. A UNIX socket whose peer's queue is full
// fails at once with EAGAIN, to be tried again.
bool started(int fd, const sockaddr* address, socklen_t size, bool& connected, std::string& error)
{
    connected = connect(fd, address, size) == 0;
    if (connected || errno == EINPROGRESS) {
        return true;
    }
    error = system_error_text(errno);
    return false;
}

constexpr int kTryAgainMilliseconds = 50;

int connect_unix(const std::string& path, bool& connected, std::string& error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "not a socket path";
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = system_error_text(errno);
        return -1;
    }
    if (!started(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address, connected, error)) {
        close(fd);
        return -1;
    }
    return fd;
}

// "HOST:PORT"; the port is after the last ':' so that "[::1]" style hosts
// without brackets ("::1:4444") work too. An empty host is this machine.
int connect_tcp(const std::string& where, bool& connected, std::string& error)
{
    const std::size_t colon = where.rfind(':');
    if (colon == std::string::npos || colon + 1 == where.size()) {
        error = "not HOST:PORT";
        return -1;
    }
    std::string host = where.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host.empty() ? "localhost" : host.c_str(), where.c_str() + colon + 1, &hints, &found);
    if (lookup != 0) {
        error = gai_strerror(lookup);
        return -1;
    }
    int fd = -1;
    error = "no address";
    // The first address a connect can start on: one that is refused at once
    // (::1 with a server on 127.0.0.1) lets the next be tried.
    for (const addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next) {
        fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
        if (fd < 0) {
            error = system_error_text(errno);
        } else if (!started(fd, address->ai_addr, address->ai_addrlen, connected, error)) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

}  // namespace

bool is_network_line(const std::string& name) { return begins_with(name, kTcp) || begins_with(name, kUnix); }

int start_network_connect(const std::string& name, bool& connected, std::string& error)
{
    if (begins_with(name, kTcp)) {
        return connect_tcp(name.substr(std::strlen(kTcp)), connected, error);
    }
    return connect_unix(name.substr(std::strlen(kUnix)), connected, error);
}

int connect_progress(int fd, int milliseconds, std::string& error)
{
    pollfd ready{fd, POLLOUT, 0};
    const int found = poll(&ready, 1, milliseconds);
    if (found == 0 || (found < 0 && errno == EINTR)) {
        return 0;
    }
    int failure = 0;
    socklen_t size = sizeof failure;
    if (found < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) < 0) {
        error = system_error_text(errno);
        return -1;
    }
    if (failure != 0) {
        error = system_error_text(failure);
        return -1;
    }
    return 1;
}

int connect_network_line(const std::string& name, std::string& error)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectMilliseconds);
    const auto left = [deadline] {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<int>(rest > 0 ? rest : 0);
    };
    for (;;) {
        bool connected = false;
        const int fd = start_network_connect(name, connected, error);
        const bool try_again = fd < 0 && error == system_error_text(EAGAIN);
        if (fd >= 0 && !connected) {
            const int progress = connect_progress(fd, left(), error);
            connected = progress > 0;
            if (progress == 0) {
                error = "no answer within " + std::to_string(kConnectMilliseconds / 1000) + " s";
            }
        }
        if (connected) {
            return fd;
        }
        if (fd >= 0) {
            close(fd);
        }
        if (!try_again || left() < kTryAgainMilliseconds) {
            if (try_again) {
                error = "no answer within " + std::to_string(kConnectMilliseconds / 1000) + " s (" + error + ")";
            }
            return -1;
        }
        usleep(kTryAgainMilliseconds * 1000);
    }
}
