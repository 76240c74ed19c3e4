#include "network_line.h"
#include "system_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <utility>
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

SocketAddress unix_address(const std::string& path)
{
    SocketAddress where;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    where.family = AF_UNIX;
    where.type = SOCK_STREAM;
    where.size = sizeof address;
    std::memcpy(&where.bytes, &address, sizeof address);
    return where;
}

std::string seconds_text(int milliseconds) { return std::to_string(milliseconds / 1000) + " s"; }

int milliseconds_left(std::chrono::steady_clock::time_point deadline)
{
    const auto rest =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(rest > 0 ? rest : 0);
}

}  // namespace

bool LineAddresses::start(const std::string& name, std::string& error)
{
    found_.clear();
    lookup_.stop();
    if (begins_with(name, kUnix)) {
        const std::string path = name.substr(std::strlen(kUnix));
        if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) {
            error = "not a socket path";
            return false;
        }
        found_.push_back(unix_address(path));
        return true;
    }
    // "HOST:PORT"; the port is after the last ':' so that "[::1]" style hosts
    // without brackets ("::1:4444") work too. An empty host is this machine.
    const std::string where = name.substr(std::strlen(kTcp));
    const std::size_t colon = where.rfind(':');
    if (!begins_with(name, kTcp) || colon == std::string::npos || colon + 1 == where.size()) {
        error = "not HOST:PORT";
        return false;
    }
    host_ = where.substr(0, colon);
    if (host_.size() >= 2 && host_.front() == '[' && host_.back() == ']') {
        host_ = host_.substr(1, host_.size() - 2);
    }
    return lookup_.start(host_.empty() ? "localhost" : host_, where.substr(colon + 1), error);
}

int LineAddresses::progress(int milliseconds, std::string& error)
{
    if (!found_.empty()) {
        return 1;
    }
    const int answered = lookup_.progress(milliseconds, error);
    if (answered > 0) {
        found_ = lookup_.addresses();
    }
    return answered;
}

std::string LineAddresses::no_answer() const
{
    return "the lookup of \"" + host_ + "\" gave no answer within " + seconds_text(kConnectMilliseconds);
}


bool is_network_line(const std::string& name) { return begins_with(name, kTcp) || begins_with(name, kUnix); }

int start_network_connect(const std::vector<SocketAddress>& addresses, bool& connected, std::string& error)
{
    int fd = -1;
    error = "no address";
    // The first address a connect can start on: one that is refused at once
    // (::1 with a server on 127.0.0.1) lets the next be tried.
    for (const SocketAddress& address : addresses) {
        fd = socket(address.family, address.type | SOCK_CLOEXEC | SOCK_NONBLOCK, address.protocol);
        if (fd < 0) {
            error = system_error_text(errno);
        } else if (!started(fd, reinterpret_cast<const sockaddr*>(&address.bytes), address.size, connected, error)) {
            close(fd);
            fd = -1;
        } else {
            break;
        }
    }
    return fd;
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
    LineAddresses where;
    if (!where.start(name, error)) {
        return -1;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point lookup_deadline = Clock::now() + std::chrono::milliseconds(kConnectMilliseconds);
    int found = 0;
    while ((found = where.progress(milliseconds_left(lookup_deadline), error)) == 0) {
        if (milliseconds_left(lookup_deadline) == 0) {
            error = where.no_answer();
            return -1;
        }
    }
    if (found < 0) {
        return -1;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectMilliseconds);
    for (;;) {
        bool connected = false;
        const int fd = start_network_connect(where.found(), connected, error);
        const bool try_again = fd < 0 && error == system_error_text(EAGAIN);
        if (fd >= 0 && !connected) {
            const int progress = connect_progress(fd, milliseconds_left(deadline), error);
            connected = progress > 0;
            if (progress == 0) {
                error = "no answer within " + seconds_text(kConnectMilliseconds);
            }
        }
        if (connected) {
            return fd;
        }
        if (fd >= 0) {
            close(fd);
        }
        if (!try_again || milliseconds_left(deadline) < kTryAgainMilliseconds) {
            if (try_again) {
                error = "no answer within " + seconds_text(kConnectMilliseconds) + " (" + error + ")";
            }
            return -1;
        }
        usleep(kTryAgainMilliseconds * 1000);
    }
}

NetworkReconnect::~NetworkReconnect()
{
    if (connecting_fd_ >= 0) {
        close(connecting_fd_);
    }
}

bool NetworkReconnect::too_long() const
{
    return Clock::now() - began_ >= std::chrono::milliseconds(kConnectMilliseconds);
}

int NetworkReconnect::look()
{
    std::string error;
    if (connecting_fd_ < 0 && !looking_up_) {
        if (!where_.start(name_, error)) {
            return -1;
        }
        looking_up_ = true;
        began_ = Clock::now();
    }
    if (looking_up_) {
        const int found = where_.progress(0, error);
        if (found == 0 && !too_long()) {
            return -1;
        }
        looking_up_ = false;
        if (found <= 0) {
            where_.stop();
            return -1;
        }
        bool connected = false;
        const int fd = start_network_connect(where_.found(), connected, error);
        if (fd < 0 || connected) {
            return fd;
        }
        connecting_fd_ = fd;
        began_ = Clock::now();
    }
    const int progress = connect_progress(connecting_fd_, 0, error);
    if (progress > 0) {
        return std::exchange(connecting_fd_, -1);
    }
    if (progress < 0 || too_long()) {
        close(connecting_fd_);
        connecting_fd_ = -1;
    }
    return -1;
}
