#include "line_reader.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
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

LineReader::Fill LineReader::wait_and_fill(int milliseconds)
{
    if (!wait_for_input(fd_, milliseconds)) {
        return Fill::kNothing;
    }
    return fill();
}

int LineReader::next_byte(int milliseconds)
{
    if (held() == 0) {
        const Fill result = wait_and_fill(milliseconds);
        if (held() == 0) {
            return result == Fill::kEnded ? kGone : kLate;
        }
    }
    const uint8_t byte = buffer_[begin_];
    consume(1);
    return byte;
}

size_t LineReader::take_arrived(uint8_t* out, size_t most, int milliseconds, int stop_before)
{
    if (held() == 0) {
        wait_and_fill(milliseconds);
    } else if (held() < most) {
        fill();
    }
    size_t count = held() < most ? held() : most;
    if (stop_before >= 0 && count > 1) {
        const void* stop = std::memchr(data() + 1, stop_before, count - 1);
        count = stop == nullptr ? count : static_cast<size_t>(static_cast<const uint8_t*>(stop) - data());
    }
    std::memcpy(out, data(), count);
    consume(count);
    return count;
}

void LineReader::discard_pending()
{
    do {
        consume(held());
    } while (fill() == Fill::kGot);
}

bool wait_for_input(int fd, int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        struct pollfd watch = {fd, POLLIN, 0};
        const int ready = poll(&watch, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready >= 0 || errno != EINTR) {
            return ready > 0;
        }
    }
}
