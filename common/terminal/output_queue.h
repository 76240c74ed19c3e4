#pragma once
// Bytes on their way to a port or console that may not take them yet (a
// console paused with Ctrl-S or read slowly, a line held back by flow
// control). They are written as it takes them, in order, and never dropped
// while it can still take them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class OutputQueue {
public:
    enum class Flush { kDone, kBlocked, kFailed };
    // Writes what it can of the bytes now: the count, 0 when it would wait,
    // negative when it refuses for good.
    using Writer = std::function<long(const uint8_t* bytes, size_t count)>;

    // `room_limit`: how much the queue should hold before its producer waits.
    OutputQueue(size_t room_limit, Writer writer) : room_limit_(room_limit), writer_(std::move(writer)) {}

    void push(const uint8_t* bytes, size_t count);
    size_t pending() const { return bytes_.size() - head_; }
    // Space left below the limit (0 once reached: the producer should wait).
    size_t room() const { return pending() < room_limit_ ? room_limit_ - pending() : 0; }
    // What waits goes nowhere (a line that has gone).
    void drop();

    // Writes what waits until all is gone (kDone) or the other end would
    // wait (kBlocked). kFailed: it refuses for good; what waited is dropped.
    Flush flush();

private:
    size_t room_limit_;
    Writer writer_;
    std::vector<uint8_t> bytes_;
    size_t head_ = 0;  // bytes_[head_] is the next to write
};
