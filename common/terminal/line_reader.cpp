#include "terminal/line_reader.h"

#include <cstring>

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
    if (end_ == kChunk || !port_.is_open()) {
        return Fill::kNothing;
    }
    const long received = port_.read(buffer_ + end_, kChunk - end_);
    if (received > 0) {
        end_ += static_cast<size_t>(received);
        total_ += static_cast<uint64_t>(received);
        return Fill::kGot;
    }
    if (received == kNothingNow) {
        return Fill::kNothing;
    }
    return received == kEnded ? Fill::kEnded : Fill::kFailed;
}

void LineReader::discard_pending()
{
    do {
        consume(held());
    } while (fill() == Fill::kGot);
}
