#include "terminal/output_queue.h"

namespace {

// Written bytes are let go of once they are most of the buffer.
constexpr size_t kCompactAfter = 64 * 1024;

}  // namespace

void OutputQueue::drop()
{
    bytes_.clear();
    head_ = 0;
}

void OutputQueue::push(const uint8_t* bytes, size_t count)
{
    if (head_ >= kCompactAfter && head_ * 2 >= bytes_.size()) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes, bytes + count);
}

OutputQueue::Flush OutputQueue::flush()
{
    while (pending() > 0) {
        const long written = writer_(bytes_.data() + head_, pending());
        if (written > 0) {
            head_ += static_cast<size_t>(written);
            continue;
        }
        if (written == 0) {
            return Flush::kBlocked;
        }
        drop();
        return Flush::kFailed;
    }
    drop();
    return Flush::kDone;
}
