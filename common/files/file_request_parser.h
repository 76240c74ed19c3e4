#pragma once
// A file request from the board, gathered byte by byte as the line brings
// it: the command after the escape, the length byte, then the payload (for
// the commands that carry one). Each byte may come up to 5 s after the one
// before; once one is that late, the request is complete with what came and
// the rest counts as missing (the payload's missing bytes are 0xFF).

#include "qv_protocol.h"

#include <cstddef>
#include <cstdint>

struct FileRequest {
    static constexpr int kMissing = -1;

    int command = kMissing;  // the byte after the escape, or kMissing
    int length = 0;          // the length byte; 0 when it did not come
    bool stalled = false;    // a byte came too late: the rest was not waited for
    // The payload and a terminating zero byte (a file name is used as it is).
    uint8_t payload[QV_FILE_MAX_PAYLOAD + 1] = {};
};

// Knows the commands (the host's file service): what a command's length byte
// means, and what to do with the complete request.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // True when the length byte counts payload bytes that follow it; false
    // when it is a number the command uses (a read's count wanted).
    virtual bool carries_payload(int command) const = 0;
    // Carries out a complete request and answers it.
    virtual void serve(const FileRequest& request) = 0;
    // Whether an answer can be taken now: while answers the board has not
    // read fill their queue, the next request is left unread.
    virtual bool can_answer() const { return true; }
};

// Every command is an ASCII letter: an escape followed by a byte from 0x80
// up is text (UTF-8 of U+0800 to U+0FFF begins with 0xE0), not a request.
inline bool may_be_command(uint8_t byte) { return byte < 0x80; }

class FileRequestParser {
public:
    // A payload byte that never came stands in as this.
    static constexpr uint8_t kMissingByte = 0xFF;

    // Starts a request: the escape came at `now` (milliseconds). `commands`
    // says which of them carry a payload.
    void begin(const RequestHandler& commands, int64_t now);
    bool active() const { return state_ != State::kIdle; }
    // The escape came and the command is next.
    bool awaits_command() const { return state_ == State::kCommand; }

    // One byte of the request, arrived at `now`. Returns true when it made
    // the request complete (then see request()).
    bool take(uint8_t byte, int64_t now);
    // When the next byte is due at the latest.
    int64_t deadline() const { return last_byte_at_ + QV_FILE_BYTE_WAIT_MS; }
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
    int received_ = 0;       // payload bytes so far
    bool has_payload_ = false;  // as the command's handler says
    const RequestHandler* commands_ = nullptr;
    FileRequest request_;
};
