#include "views/session_log.h"

SessionLog::~SessionLog()
{
    if (file_ != nullptr) {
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
    if (count > 0 && std::fwrite(bytes, 1, count, file_) != count) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}
