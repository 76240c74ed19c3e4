/*
 * Plays the host on a pty slave. The take functions differ in when they stop, but all of them loop
 * over read_some, which waits for input no longer than their common deadline and may add nothing.
 */
#include "host_end.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace bench {

using Clock = std::chrono::steady_clock;

HostEnd::HostEnd(const std::string& port) : fd_(open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}

HostEnd::~HostEnd()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool HostEnd::send(const std::string& bytes)
{
    // The descriptor is non-blocking, so a full buffer can cut the write short. The result is then
    // false, though some bytes may have gone out.
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool HostEnd::send(const std::vector<uint8_t>& bytes)
{
    return send(std::string(bytes.begin(), bytes.end()));
}

std::string HostEnd::take(size_t count, milliseconds timeout)
{
    std::string bytes;
    const auto deadline = Clock::now() + timeout;
    while (bytes.size() < count && Clock::now() < deadline) {
        // Asks only for what is still missing, so later bytes stay in the line for the next call.
        read_some(bytes, count - bytes.size(), deadline);
    }
    return bytes;
}

std::string HostEnd::take_until(const std::string& needle, milliseconds timeout)
{
    std::string bytes;
    const auto deadline = Clock::now() + timeout;
    while (bytes.find(needle) == std::string::npos && Clock::now() < deadline) {
        // One byte at a time, so that nothing after the needle is read and lost to the next call.
        read_some(bytes, 1, deadline);
    }
    return bytes;
}

std::string HostEnd::take_for(milliseconds window)
{
    std::string bytes;
    const auto deadline = Clock::now() + window;
    while (Clock::now() < deadline) {
        read_some(bytes, 4096, deadline);
    }
    return bytes;
}

void HostEnd::read_some(std::string& bytes, size_t most, Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    struct pollfd watch = {fd_, POLLIN, 0};
    // The time left can be below 0 by now, and poll would take a negative timeout as no limit at
    // all.
    if (poll(&watch, 1, static_cast<int>(std::max<long long>(0, left))) <= 0) {
        return;
    }
    char chunk[4096];
    const ssize_t count = read(fd_, chunk, std::min(most, sizeof chunk));
    if (count > 0) {
        bytes.append(chunk, static_cast<size_t>(count));
    }
}

}  // namespace bench
