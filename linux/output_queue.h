#pragma once
// Bytes on their way to a descriptor that may not take them yet (a console
// paused with Ctrl-S or read slowly, a line held back by flow control). They
// are written as the descriptor takes them, in order, and never dropped while
// it can still take them.

#include <cstddef>
#include <cstdint>
#include <vector>

class OutputQueue {
public:
    enum class Flush { kDone, kBlocked, kFailed };

    // `room_limit`: how much the queue should hold before its producer waits.
    explicit OutputQueue(size_t room_limit) : room_limit_(room_limit) {}

    // Writes to `fd` from now on; a different descriptor drops what waits.
    void attach(int fd);

    void push(const uint8_t* bytes, size_t count);
    size_t pending() const { return bytes_.size() - head_; }
    // Space left below the limit (0 once reached: the producer should wait).
    size_t room() const { return pending() < room_limit_ ? room_limit_ - pending() : 0; }

    // Writes what waits until all is gone (kDone) or the descriptor would
    // block (kBlocked). kFailed: the descriptor refuses for good; what waited
    // is dropped.
    Flush flush();

private:
    int fd_ = -1;
    size_t room_limit_;
    std::vector<uint8_t> bytes_;
    size_t head_ = 0;  // bytes_[head_] is the next to write
};
