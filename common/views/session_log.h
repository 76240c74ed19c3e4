#pragma once
// log=FILE: what the console shows of the board, appended to a file as it
// comes, unbuffered, so that `tail -f` follows the session. A log that
// would wait (a FIFO whose reader is slow, opened non-blocking) keeps what
// it did not take, up to kLogQueueBytes: a reader that falls further
// behind has the log given up, as a full disk does, and the session goes on.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr size_t kLogQueueBytes = 1024 * 1024;

class SessionLog {
public:
    SessionLog() = default;
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // Opens `path` for appending, created when missing. False when it can't
    // be (errno tells why). It takes whatever the name is: the programs open
    // their log with open_log_file, which looks at it first, and adopt it.
    bool open(const std::string& path);
    // Takes over a stream opened for appending; it is closed with the log.
    void adopt(std::FILE* file);
    bool is_open() const { return file_ != nullptr; }

    // Appends `bytes` at once, behind what waits. A failed write closes the
    // log: the session goes on without it. False then (errno tells why, or
    // stalled() that the reader fell behind), and on every later call.
    bool append(const void* bytes, size_t count);
    bool stalled() const { return stalled_; }
    size_t waiting() const { return waiting_.size(); }

private:
    bool write_waiting();
    void close_log();

    FILE* file_ = nullptr;
    std::string waiting_;  // what a log that would wait has not taken yet
    bool stalled_ = false;
};
