#pragma once
// A file request from the board, gathered byte by byte as the line brings
// it: the command after the escape, the length byte, then the payload
// (none for a read). Each byte may come up to 5 s after the one before; once
// one is that late, the request is complete with what came and the rest
// counts as missing (the payload's missing bytes are 0xFF).

#include "file_protocol.h"

#include <cstddef>
#include <cstdint>

struct FileRequest {
    static constexpr int kMissing = -1;

    int command = kMissing;  // the byte after the escape, or kMissing
    int length = 0;          // the length byte; 0 when it did not come
    bool stalled = false;    // a byte came too late: the rest was not waited for
    // The payload and a terminating zero byte (a file name is used as it is).
    uint8_t payload[file_protocol::kMaxPayload + 1] = {};
};

class FileRequestParser {
public:
    // Starts a request: the escape came at `now` (milliseconds).
    void begin(int64_t now);
    bool active() const { return state_ != State::kIdle; }

    // One byte of the request, arrived at `now`. Returns true when it made
    // the request complete (then see request()).
    bool take(uint8_t byte, int64_t now);
    // When the next byte is due at the latest.
    int64_t deadline() const { return last_byte_at_ + file_protocol::kByteWaitMilliseconds; }
    // Returns true when, at `now`, the next byte is overdue: the request is
    // then complete with what came.
    bool time_passes(int64_t now);
    // The line ended inside the request: it is dropped.
    void abandon() { state_ = State::kIdle; }

    // The completed request; valid until the next begin().
    const FileRequest& request() const { return request_; }

private:
    enum class State { kIdle, kCommand, kLength, kPayload };

    bool wants_payload() const;
    bool finish();

    State state_ = State::kIdle;
    int64_t last_byte_at_ = 0;
    int received_ = 0;  // payload bytes so far
    FileRequest request_;
};
