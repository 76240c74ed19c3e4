#include "views/pipeline.h"

#include <algorithm>
#include <cstring>

size_t Pipeline::take(const uint8_t* bytes, size_t count, int64_t now)
{
    size_t taken = 0;
    while (taken < count) {
        size_t step = 1;
        if (parser_.active()) {
            step = take_request(bytes + taken, count - taken, now);
        } else if (serves_requests() && bytes[taken] == QV_FILE_ESCAPE) {
            if (!requests_->can_answer()) {
                break;
            }
            parser_.begin(*requests_, now);  // shown only if the next byte makes it text
        } else {
            step = take_plain(bytes + taken, count - taken);
            last_plain_ = step > 0 ? now : last_plain_;
        }
        if (step == 0) {
            break;
        }
        taken += step;
    }
    return taken;
}

void Pipeline::take_as_text(const uint8_t* bytes, size_t count)
{
    if (count == 0) {
        return;
    }
    for (Sink* sink : sinks_) {
        sink->put(bytes, count);
    }
}

void Pipeline::time_passes(int64_t now)
{
    if (parser_.time_passes(now)) {
        requests_->serve(parser_.request());
    }
    if (now >= pause_deadline()) {
        pause_sinks();
    }
}

void Pipeline::pause_sinks()
{
    for (Sink* sink : sinks_) {
        sink->pause();
    }
}

int64_t Pipeline::pause_deadline() const
{
    for (const Sink* sink : sinks_) {
        if (sink->waits_for_pause()) {
            return last_plain_ + kPauseMilliseconds;
        }
    }
    return kNoDeadline;
}

size_t Pipeline::sinks_room() const
{
    size_t room = Sink::kNoLimit;
    for (const Sink* sink : sinks_) {
        room = std::min(room, sink->room());
    }
    return room;
}

// Up to the next escape, as much as every sink has room for.
size_t Pipeline::take_plain(const uint8_t* bytes, size_t count)
{
    const size_t most = std::min(count, sinks_room());
    const void* escape = serves_requests() ? std::memchr(bytes, QV_FILE_ESCAPE, most) : nullptr;
    const size_t plain = escape == nullptr ? most : static_cast<size_t>(static_cast<const uint8_t*>(escape) - bytes);
    if (plain > 0) {
        for (Sink* sink : sinks_) {
            sink->put(bytes, plain);
        }
    }
    return plain;
}

// An escape and a byte that can be no command are text: both go to the
// sinks (two bytes past their room at most) and nothing is answered.
size_t Pipeline::take_request(const uint8_t* bytes, size_t count, int64_t now)
{
    size_t taken = 0;
    while (taken < count) {
        const uint8_t byte = bytes[taken++];
        if (parser_.awaits_command()) {
            if (!may_be_command(byte)) {
                parser_.abandon();
                const uint8_t text[] = {QV_FILE_ESCAPE, byte};
                take_as_text(text, sizeof text);
                last_plain_ = now;
                break;
            }
            pause_sinks();  // a part line ends before the service's progress shows
        }
        if (parser_.take(byte, now)) {
            requests_->serve(parser_.request());
            break;
        }
    }
    return taken;
}
