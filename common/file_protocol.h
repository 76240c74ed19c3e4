#pragma once
// The board's file requests and the host's answers, byte by byte: the names
// the host's code uses for what the protocol header (shared with the board
// kit) defines.

#include "qv_protocol.h"

#include <cstddef>
#include <cstdint>

namespace file_protocol {

constexpr uint8_t kEscape = QV_FILE_ESCAPE;

constexpr uint8_t kOpenForReading = QV_FILE_OPEN_READ;
constexpr uint8_t kOpenForWriting = QV_FILE_OPEN_WRITE;
constexpr uint8_t kClose = QV_FILE_CLOSE;
constexpr uint8_t kRead = QV_FILE_READ;
constexpr uint8_t kWrite = QV_FILE_WRITE;

constexpr size_t kMaxPayload = QV_FILE_MAX_PAYLOAD;
constexpr size_t kReplyHeadSize = QV_REPLY_HEAD_SIZE;
constexpr size_t kStatusOffset = QV_REPLY_STATUS_AT;
constexpr size_t kCountOffset = QV_REPLY_COUNT_AT;

// Each request byte may come this long after the one before it. Once one is
// this late, the rest of the request counts as missing without more waiting.
constexpr int kByteWaitMilliseconds = QV_FILE_BYTE_WAIT_MS;
// A payload byte that never came stands in as this.
constexpr uint8_t kMissingByte = 0xFF;

}  // namespace file_protocol
