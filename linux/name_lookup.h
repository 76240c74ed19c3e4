#pragma once
// A host name looked up without waiting on it. getaddrinfo() can't be left
// once called: a name server that never answers holds it for as long as the
// resolver's retries take. So it runs in a child process of its own, whose
// answer the caller polls for; a lookup given up is ended at once (the child
// killed and reaped), so nothing of it outlives the caller.

#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <vector>

// One address getaddrinfo() gave, as socket() and connect() take it.
struct SocketAddress {
    int family = 0;
    int type = 0;
    int protocol = 0;
    socklen_t size = 0;
    sockaddr_storage bytes{};
};

class NameLookup {
public:
    NameLookup() = default;
    ~NameLookup();  // ends a lookup under way
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    // Starts looking up `host` and `service` (stream sockets); false with
    // `error` when no lookup could be started. One under way is ended first.
    bool start(const std::string& host, const std::string& service, std::string& error);

    // Waits up to `milliseconds` for the answer: 1 found (see addresses()),
    // 0 still under way, -1 failed with `error` (the resolver's own text).
    int progress(int milliseconds, std::string& error);

    const std::vector<SocketAddress>& addresses() const { return addresses_; }
    bool under_way() const { return child_ > 0; }

    // Ends a lookup under way: its child killed and reaped.
    void stop();

private:
    int finish(std::string& error);

    pid_t child_ = -1;
    int answer_fd_ = -1;  // the child's answer comes through this pipe
    std::string answer_;
    std::vector<SocketAddress> addresses_;
};
