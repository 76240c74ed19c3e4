#include "files/file_request_parser.h"

void FileRequestParser::begin(const RequestHandler& commands, int64_t now)
{
    request_ = FileRequest();
    commands_ = &commands;
    received_ = 0;
    has_payload_ = false;
    last_byte_at_ = now;
    state_ = State::kCommand;
}

bool FileRequestParser::wants_payload() const { return has_payload_ && received_ < request_.length; }

bool FileRequestParser::take(uint8_t byte, int64_t now)
{
    last_byte_at_ = now;
    switch (state_) {
    case State::kIdle:
        return false;
    case State::kCommand:
        request_.command = byte;
        has_payload_ = commands_->carries_payload(byte);
        state_ = State::kLength;
        return false;
    case State::kLength:
        request_.length = byte;
        state_ = State::kPayload;
        return wants_payload() ? false : finish();
    case State::kPayload:
        request_.payload[received_++] = byte;
        return wants_payload() ? false : finish();
    }
    return false;
}

bool FileRequestParser::time_passes(int64_t now)
{
    if (!active() || now < deadline()) {
        return false;
    }
    request_.stalled = true;
    if (state_ == State::kPayload) {
        for (int i = received_; i < request_.length; ++i) {
            request_.payload[i] = kMissingByte;
        }
        received_ = request_.length;
    }
    return finish();
}

bool FileRequestParser::finish()
{
    const int end = has_payload_ ? request_.length : 0;
    request_.payload[end] = 0;
    state_ = State::kIdle;
    return true;
}
