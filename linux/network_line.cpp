#include "network_line.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kTcp[] = "tcp:";
constexpr char kUnix[] = "unix:";

bool begins_with(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

// Connected sockets are made non-blocking afterwards: the connect itself
// waits, as opening a device does.
int made_non_blocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

int connect_unix(const std::string& path, std::string& error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "not a socket path";
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        error = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return made_non_blocking(fd);
}

// "HOST:PORT"; the port is after the last ':' so that "[::1]" style hosts
// without brackets ("::1:4444") work too. An empty host is this machine.
int connect_tcp(const std::string& where, std::string& error)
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
    for (const addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next) {
        fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd >= 0 && connect(fd, address->ai_addr, address->ai_addrlen) < 0) {
            error = std::strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd < 0 ? -1 : made_non_blocking(fd);
}

}  // namespace

bool is_network_line(const std::string& name) { return begins_with(name, kTcp) || begins_with(name, kUnix); }

int connect_network_line(const std::string& name, std::string& error)
{
    if (begins_with(name, kTcp)) {
        return connect_tcp(name.substr(std::strlen(kTcp)), error);
    }
    return connect_unix(name.substr(std::strlen(kUnix)), error);
}
