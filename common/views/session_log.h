#pragma once
// log=FILE: what the console shows of the board, appended to a file as it
// comes, unbuffered, so that `tail -f` follows the session.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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

    // Appends `bytes` at once. A failed write closes the log: the session goes
    // on without it. False then (errno tells why), and on every later call.
    bool append(const void* bytes, size_t count);

private:
    FILE* file_ = nullptr;
};
