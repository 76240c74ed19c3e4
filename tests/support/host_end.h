#pragma once
// The host's end of the simulated board's serial line, for tests that play
// the host themselves: opens the pty slave and reads with deadlines.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using std::chrono::milliseconds;

class HostEnd {
public:
    explicit HostEnd(const std::string& port);  // opened read-write, non-blocking
    ~HostEnd();
    HostEnd(const HostEnd&) = delete;
    HostEnd& operator=(const HostEnd&) = delete;

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

    // Returns false when not every byte could be written.
    bool send(const std::string& bytes);
    bool send(const std::vector<uint8_t>& bytes);

    // Reads until `count` bytes have come, or the time is up.
    std::string take(size_t count, milliseconds timeout = milliseconds(3000));
    // Reads until `needle` has come (returns all that was read), or the time is up.
    std::string take_until(const std::string& needle, milliseconds timeout = milliseconds(3000));
    // Whatever comes within `window`.
    std::string take_for(milliseconds window);

private:
    void read_some(std::string& bytes, size_t most, std::chrono::steady_clock::time_point deadline);

    int fd_;
};

}  // namespace bench
