#pragma once
// Bytes from the serial line, read in chunks and handed out in order to
// whoever needs them next (the terminal loop, a file request, an upload's
// reply), so nothing read by one is lost to another.

#include <cstddef>
#include <cstdint>

class LineReader {
public:
    static constexpr size_t kChunk = 4096;
    static constexpr int kLate = -1;  // nothing came in time, or the read failed
    static constexpr int kGone = -2;  // the line reported end of file

    enum class Fill { kGot, kNothing, kEnded, kFailed };

    // Reads from `fd` from now on; a different descriptor drops what is held.
    void attach(int fd);

    size_t held() const { return end_ - begin_; }
    const uint8_t* data() const { return buffer_ + begin_; }
    void consume(size_t count);

    // One read of what the line has, into the room left (kNothing when none
    // is left or nothing has arrived; kEnded at end of file).
    Fill fill();

    // The next byte (0 to 255), waiting up to `milliseconds` for one.
    int next_byte(int milliseconds);

    // Up to `most` bytes, as one read of the line would give them: what has
    // arrived so far, waiting up to `milliseconds` only when nothing has.
    // Returns how many were copied to `out`; 0 when none came or the read failed.
    // With `stop_before` (0 to 255), the bytes end before that byte when it
    // follows the first one: it and what comes after stay held.
    size_t take_arrived(uint8_t* out, size_t most, int milliseconds, int stop_before = -1);

    // Drops what is held and everything the line has now.
    void discard_pending();

private:
    Fill wait_and_fill(int milliseconds);

    int fd_ = -1;
    size_t begin_ = 0;
    size_t end_ = 0;
    uint8_t buffer_[kChunk];
};

// Waits up to `milliseconds` (through interruptions) for `fd` to be readable.
// Returns true when it is, or reports end of file or an error.
bool wait_for_input(int fd, int milliseconds);
