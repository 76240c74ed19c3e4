#pragma once
// The board's bytes as hex, for binary output: lines of 16 bytes headed by
// the offset of their first byte, with the printable characters beside them,
//   00000010  e0 41 07 63 66 67 2e 74  78 74 0a                 |.A.cfg.txt.|
// Each byte shows as soon as it comes; a line the board leaves half full is
// finished (its characters shown) when the board pauses, and the next byte
// begins a new line.

#include <cstddef>
#include <cstdint>
#include <string>

// The value of a hex digit (0-9, a-f, A-F), or -1 for any other byte.
int hex_digit_value(unsigned char c);

class HexView {
public:
    static constexpr size_t kBytesPerLine = 16;

    // The text that shows `count` more bytes.
    std::string show(const uint8_t* bytes, size_t count);

    // The text that ends a half-full line ("" when none is open).
    std::string finish_line();

    // Whether a line is begun and not yet full.
    bool line_open() const { return !characters_.empty(); }

private:
    void begin_line(std::string& out);
    void end_line(std::string& out);

    uint64_t offset_ = 0;     // of the next byte
    std::string characters_;  // of the open line, as shown beside it
};
