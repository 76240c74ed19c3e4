#pragma once
// The board's file requests and the host's answers, byte by byte.
//
// Request (board to host): kEscape, a command letter, a length byte L, then
// L payload bytes for every command but kRead (for kRead, L is the number of
// bytes wanted).
// Reply (host to board): a status byte (0, or the low 8 bits of an errno),
// a count byte, and for kRead then `count` bytes of the file.

#include <cstddef>
#include <cstdint>

namespace file_protocol {

constexpr uint8_t kEscape = 0xE0;

constexpr uint8_t kOpenForReading = 'A';  // payload: file name, mode "r"
constexpr uint8_t kOpenForWriting = 'B';  // payload: file name, mode "w"
constexpr uint8_t kClose = 'F';           // payload ignored
constexpr uint8_t kRead = 'R';            // no payload; L bytes wanted
constexpr uint8_t kWrite = 'W';           // payload: the data

constexpr size_t kMaxPayload = 255;
constexpr size_t kReplyHeadSize = 2;  // status, count
constexpr size_t kStatusOffset = 0;
constexpr size_t kCountOffset = 1;

// Each request byte may come this long after the one before it. Once one is
// this late, the rest of the request counts as missing without more waiting.
constexpr int kByteWaitMilliseconds = 5000;
// A payload byte that never came stands in as this.
constexpr uint8_t kMissingByte = 0xFF;

}  // namespace file_protocol
