#pragma once

#include "file_request_parser.h"
#include "host_file.h"
#include "pipeline.h"
#include "sink.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The host side of the board's file requests: one stream the board may keep
// open across requests, and the count of bytes moved since it was opened.
class FileService : public RequestHandler {
public:
    // Answers go to `answers` (the line), progress text to `progress`.
    FileService(Sink& answers, Sink& progress);
    ~FileService();  // closes (and so flushes) a stream left open
    FileService(const FileService&) = delete;
    FileService& operator=(const FileService&) = delete;

    // Acts on the stream as the complete request asks, and answers.
    void serve(const FileRequest& request) override;

    // The board's names lead only inside `scope`, a folder from open_file_scope.
    void keep_inside(int scope) { scope_ = scope; }

private:
    struct Reply {
        int status = 0;
        int count = 0;
    };

    Reply open_stream(const FileRequest& request, const char* mode);
    Reply read_from_stream(const FileRequest& request);
    Reply write_to_stream(const FileRequest& request);
    Reply close_request();
    int close_stream();
    int stream_error();
    void add_to_total(size_t count);
    void show_progress(const char* format);
    void answer(const Reply& reply, bool with_data);

    Sink& answers_;
    Sink& progress_;
    int scope_ = kAnywhere;
    FILE* arq_ = nullptr;  // the one file the board has open
    int32_t ntotal_ = 0;   // bytes moved since the last open
    static constexpr size_t kBufferSize = file_protocol::kMaxPayload;  // the data of a read
    uint8_t buffer_[kBufferSize];
};

// The program's name for serving one request.
void transfere(FileService& service, const FileRequest& request);
