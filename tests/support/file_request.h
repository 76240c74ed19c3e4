#pragma once
// Requests of the host's file service, as the board sends them:
// 0xE0, a command letter, a length byte and, except for 'R', that many
// payload bytes. The host answers a status byte and a count byte, and for
// 'R' then `count` data bytes.

#include "file_protocol.h"

#include <cstdint>
#include <string>

namespace bench {

constexpr uint8_t kFileServiceEscape = file_protocol::kEscape;

// 'A' (open for reading), 'B' (open for writing), 'W' (write), 'F' (close)
// or any other command with its payload (at most 255 bytes).
std::string file_request(char command, const std::string& payload);

// 'R': asks for up to `count` bytes of the open file.
std::string read_request(uint8_t count);

}  // namespace bench
