#pragma once
// A board's line served over the network: "tcp:HOST:PORT" (qemu's
// -serial tcp::4444,server, ser2net) or "unix:PATH" (a UNIX socket). It has
// no modem lines and no line settings.

#include "name_lookup.h"

#include <chrono>
#include <string>
#include <vector>

// Whether `name` names a network line rather than a device.
bool is_network_line(const std::string& name);

// How long one name lookup, and then one connect, may take before it is
// given up: a name server may never answer; a peer whose listen queue is
// full never answers (TCP) or says "try again" (UNIX sockets).
constexpr int kConnectMilliseconds = 5000;

// Where a network line leads, found without waiting: a UNIX socket's path
// at once, a TCP host once its lookup (a NameLookup) answers.
class LineAddresses {
public:
    // false with `error` when `name` is not a network line's name or no
    // lookup could be started.
    bool start(const std::string& name, std::string& error);
    // Waits up to `milliseconds`: 1 found (see found()), 0 still looking,
    // -1 failed with `error`.
    int progress(int milliseconds, std::string& error);
    const std::vector<SocketAddress>& found() const { return found_; }
    // What a lookup that took too long says.
    std::string no_answer() const;
    void stop() { lookup_.stop(); }

private:
    NameLookup lookup_;
    std::string host_;
    std::vector<SocketAddress> found_;
};

// Starts connecting to the first of `addresses` a connect can start on,
// without waiting: the socket, non-blocking, with `connected` saying whether
// it is connected already or the connect is under way (see
// connect_progress); -1 with `error` saying why.
int start_network_connect(const std::vector<SocketAddress>& addresses, bool& connected, std::string& error);

// Waits up to `milliseconds` for a connect under way on `fd`: 1 connected,
// 0 still under way, -1 failed with `error`.
int connect_progress(int fd, int milliseconds, std::string& error);

// Connects to the line `name` names, waiting up to kConnectMilliseconds for
// the lookup and as long again for the connect: the socket, non-blocking, or
// -1 with `error` saying why.
int connect_network_line(const std::string& name, std::string& error);

// Connecting again in looks that never wait, for a loop that must stay live
// (Ctrl-X) while the peer or its name server is silent: the name looked up,
// then the connect started and looked at; a step that takes longer than
// kConnectMilliseconds is begun again at the next look.
class NetworkReconnect {
public:
    explicit NetworkReconnect(std::string name) : name_(std::move(name)) {}
    ~NetworkReconnect();
    NetworkReconnect(const NetworkReconnect&) = delete;
    NetworkReconnect& operator=(const NetworkReconnect&) = delete;

    // One look: the connected socket, or -1 while not connected yet.
    int look();

private:
    using Clock = std::chrono::steady_clock;
    bool too_long() const;
    void start_connect();

    std::string name_;
    LineAddresses where_;
    bool looking_up_ = false;
    int connecting_fd_ = -1;
    Clock::time_point began_{};
};
