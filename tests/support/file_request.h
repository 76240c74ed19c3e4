#pragma once
// Requests of the host's file service as the board sends them, and the
// host's replies, laid out by the protocol header the host and the kit share:
// 0xE0, a command letter, a length byte and, except for 'R', that many
// payload bytes; a status byte, a count byte and for 'R' the data.

#include "qv_protocol.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

constexpr uint8_t kFileServiceEscape = QV_FILE_ESCAPE;

// 'A' (open for reading), 'B' (open for writing), 'W' (write), 'F' (close)
// or any other command with its payload (at most 255 bytes).
std::string file_request(char command, const std::string& payload);

// 'R': asks for up to `count` bytes of the open file.
std::string read_request(uint8_t count);

// The host's reply: status, count, and for a read the data.
std::string file_reply(int status, int count, const std::string& data = "");

// A request as a script of byte events after its escape byte (what the file
// service reads once the terminal has taken the escape).
std::vector<int> request_events(const std::string& request);

}  // namespace bench
