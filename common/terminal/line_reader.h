#pragma once
// Bytes from the serial line, read in chunks and handed out in order to
// whoever needs them next (the terminal loop, a file request, an upload's
// reply), so nothing read by one is lost to another.

#include "terminal/terminal_io.h"

#include <cstddef>
#include <cstdint>

class LineReader {
public:
    static constexpr size_t kChunk = 4096;
    static constexpr int kLate = -1;  // nothing came in time, or the read failed
    static constexpr int kGone = -2;  // the line reported end of file

    enum class Fill { kGot, kNothing, kEnded, kFailed };

    explicit LineReader(Port& port) : port_(port) {}

    size_t held() const { return end_ - begin_; }
    // Every byte read from the line so far.
    uint64_t total() const { return total_; }
    const uint8_t* data() const { return buffer_ + begin_; }
    void consume(size_t count);
    // A new line (the port opened again) starts empty.
    void drop() { begin_ = end_ = 0; }

    // One read of what the line has, into the room left (kNothing when none
    // is left or nothing has arrived; kEnded at end of file).
    Fill fill();

    // Drops what is held and everything the line has now.
    void discard_pending();

private:
    Port& port_;
    size_t begin_ = 0;
    size_t end_ = 0;
    uint64_t total_ = 0;
    uint8_t buffer_[kChunk];
};
