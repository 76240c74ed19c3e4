#pragma once

#include "file_protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Escape byte with which the board starts a file request.
constexpr int kFileServiceEscape = file_protocol::kEscape;

// Where the bytes of a request come from.
class RequestSource {
public:
    static constexpr int kLate = -1;  // nothing came within the wait, or the read failed
    static constexpr int kGone = -2;  // the line reported end of file
    virtual ~RequestSource() = default;
    // The next byte (0 to 255), waiting up to `milliseconds` for it.
    virtual int next_byte(int milliseconds) = 0;
};

// Where answers and progress text go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void put(const uint8_t* bytes, size_t count) = 0;
};

// The host side of the board's file requests: one stream the board may keep
// open across requests, and the count of bytes moved since it was opened.
class FileService {
public:
    FileService(RequestSource& line, ByteSink& answers, ByteSink& progress);
    ~FileService();  // closes (and so flushes) a stream left open
    FileService(const FileService&) = delete;
    FileService& operator=(const FileService&) = delete;

    // Serves one request; `command` is the byte after the escape, or
    // RequestSource::kLate / kGone when it did not come. Reads the rest of the
    // request, acts on the stream and answers. A request cut by the end of
    // the line is abandoned: nothing is done and nothing answered.
    void serve(int command);

private:
    struct Reply {
        int status = 0;
        int count = 0;
    };

    int next_request_byte();
    void read_payload(int length);
    Reply open_stream(const char* mode);
    Reply read_from_stream(int wanted);
    Reply write_to_stream(int length);
    Reply close_request();
    int close_stream();
    int stream_error();
    void add_to_total(size_t count);
    void show_progress(const char* format);
    void answer(const Reply& reply, bool with_data);

    RequestSource& line_;
    ByteSink& answers_;
    ByteSink& progress_;
    FILE* arq_ = nullptr;  // the one file the board has open
    int32_t ntotal_ = 0;   // bytes moved since the last open
    bool stalled_ = false; // a byte of this request came too late: the rest is missing
    bool gone_ = false;    // the line ended inside this request: it is abandoned
    static constexpr size_t kBufferSize = 512;  // a payload and its terminator, or the data of a read
    uint8_t buffer_[kBufferSize];
};
