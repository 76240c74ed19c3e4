#include "session_log.h"

SessionLog::~SessionLog()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool SessionLog::open(const std::string& path)
{
    // Binary: the board's bytes go in as they came, on Windows too.
    file_ = std::fopen(path.c_str(), "ab");
    if (file_ != nullptr) {
        std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    return file_ != nullptr;
}

bool SessionLog::append(const void* bytes, size_t count)
{
    if (file_ == nullptr) {
        return false;
    }
    if (count > 0 && std::fwrite(bytes, 1, count, file_) != count) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}
