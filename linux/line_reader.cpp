#include "line_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

void LineReader::attach(int fd)
{
    if (fd != fd_) {
        fd_ = fd;
        begin_ = end_ = 0;
    }
}

void LineReader::consume(size_t count)
{
    begin_ += count;
    if (begin_ == end_) {
        begin_ = end_ = 0;
    }
}

LineReader::Fill LineReader::fill()
{
    if (end_ == kChunk && begin_ > 0) {
        std::memmove(buffer_, buffer_ + begin_, held());
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == kChunk) {
        return Fill::kNothing;
    }
    for (;;) {
        const ssize_t received = read(fd_, buffer_ + end_, kChunk - end_);
        if (received > 0) {
            end_ += static_cast<size_t>(received);
            return Fill::kGot;
        }
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Fill::kNothing;
        }
        return received == 0 ? Fill::kEnded : Fill::kFailed;
    }
}

void LineReader::discard_pending()
{
    do {
        consume(held());
    } while (fill() == Fill::kGot);
}
