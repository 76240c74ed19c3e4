#include "views/session_log.h"

#include <cerrno>

SessionLog::~SessionLog()
{
    if (file_ != nullptr) {
        write_waiting();  // what the reader takes now; it can't wait for more
        std::fclose(file_);
    }
}

bool SessionLog::open(const std::string& path)
{
    // Binary: the board's bytes go in as they came, on Windows too.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file != nullptr) {
        adopt(file);
    }
    return file != nullptr;
}

void SessionLog::adopt(std::FILE* file)
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    file_ = file;
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

bool SessionLog::append(const void* bytes, size_t count)
{
    if (file_ == nullptr) {
        return false;
    }
    waiting_.append(static_cast<const char*>(bytes), count);
    if (!write_waiting()) {
        close_log();
        return false;
    }
    if (waiting_.size() > kLogQueueBytes) {
        stalled_ = true;
        close_log();
        return false;
    }
    return true;
}

// True while the log takes bytes or would only wait.
bool SessionLog::write_waiting()
{
    if (waiting_.empty()) {
        return true;
    }
    errno = 0;
    const size_t written = std::fwrite(waiting_.data(), 1, waiting_.size(), file_);
    waiting_.erase(0, written);
    if (waiting_.empty()) {
        return true;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        std::clearerr(file_);
        return true;
    }
    return false;
}

void SessionLog::close_log()
{
    const int error = errno;
    std::fclose(file_);
    file_ = nullptr;
    waiting_.clear();
    errno = error;
}
