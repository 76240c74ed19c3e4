#pragma once

#include "files/file_request_parser.h"
#include "host_file.h"
#include "views/sink.h"

#include <cstdint>
#include <cstdio>

// The host side of the board's file requests: one stream the board may keep
// open across requests, and the count of bytes moved since it was opened.
// What each command does is a row of the table in file_service.cpp.
class FileService : public RequestHandler {
public:
    // Answers go to `answers` (the line), progress text to `progress`.
    FileService(Sink& answers, Sink& progress);
    ~FileService();  // closes (and so flushes) a stream left open
    FileService(const FileService&) = delete;
    FileService& operator=(const FileService&) = delete;

    bool carries_payload(int command) const override;
    // Acts on the stream as the complete request asks, and answers.
    void serve(const FileRequest& request) override;
    // While the answers' sink (the line's queue) is full, no request is begun.
    bool can_answer() const override { return answers_.room() > 0; }

    // The board's names lead only inside `scope`, a folder from open_file_scope.
    void keep_inside(int scope) { file_.scope = scope; }

    // What the commands act on and show.
    struct BoardFile {
        explicit BoardFile(Sink& shown) : progress(shown) {}
        Sink& progress;
        int scope = kAnywhere;
        FILE* arq = nullptr;  // the one file the board has open
        // Bytes read and written since the last open, each shown by its
        // own progress text: a refused read never shows what was written.
        int32_t read_total = 0;
        int32_t written_total = 0;
        uint8_t buffer[QV_FILE_MAX_PAYLOAD];  // the data of a read
    };

    // A command's answer: the status, the count, and the count's bytes
    // after them when `data` is set.
    struct Reply {
        int status = 0;
        int count = 0;
        const uint8_t* data = nullptr;
    };

private:
    void answer(const Reply& reply);

    Sink& answers_;
    BoardFile file_;
};

// The program's name for serving one request.
void transfere(FileService& service, const FileRequest& request);
