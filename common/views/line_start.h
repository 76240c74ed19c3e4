#pragma once
// Whether the console's cursor is at the start of a line, from the bytes
// shown on it: a program leaving, or saying something of its own, starts a
// fresh line only when the board's last line was left open.

#include <cstddef>
#include <cstdint>

class LineStart {
public:
    void shown(const uint8_t* bytes, size_t count)
    {
        if (count > 0) {
            at_start_ = bytes[count - 1] == '\n';
        }
    }
    void shown(const char* bytes, size_t count) { shown(reinterpret_cast<const uint8_t*>(bytes), count); }
    bool at_start() const { return at_start_; }

private:
    bool at_start_ = true;  // the program's own start-up text ends its lines
};
