#pragma once
// What the relay tests send through: board text and keys that pass every
// console unchanged, so what comes out can be held against what went in.

#include "file_request.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace bench {

// Board text that every console shows unchanged: no escape, no newline (a
// terminal's output processing turns it into CR LF).
inline std::string board_text(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size);
    while (text.size() < size) {
        const char byte = static_cast<char>(random() & 0xFF);
        if (static_cast<uint8_t>(byte) != kFileServiceEscape && byte != '\n') {
            text.push_back(byte);
        }
    }
    return text;
}

// Keys that the console passes on as they are and that never act.
inline std::string plain_keys(size_t size)
{
    std::string keys;
    for (size_t i = 0; i < size; ++i) {
        keys.push_back(static_cast<char>('a' + i % 26));
    }
    return keys;
}

}  // namespace bench
