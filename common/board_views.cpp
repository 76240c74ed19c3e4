#include "board_views.h"

#include <cerrno>

namespace {

// The most text one byte can become: a stamp and the byte, or a hex line
// begun and ended for it alone.
constexpr size_t kStampedWorst = 16;
constexpr size_t kHexWorst = 80;

size_t room_for(const Sink& next, size_t worst)
{
    const size_t room = next.room();
    return room == Sink::kNoLimit ? room : room / worst;
}

void put_text(Sink& next, const std::string& text)
{
    if (!text.empty()) {
        next.put(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
}

}  // namespace

void StampedSink::put(const uint8_t* bytes, size_t count)
{
    put_text(next_, stamps_.stamp(bytes, count, clock_.time_of_day()));
}

size_t StampedSink::room() const { return room_for(next_, kStampedWorst); }

void HexSink::put(const uint8_t* bytes, size_t count) { put_text(next_, view_.show(bytes, count)); }

size_t HexSink::room() const { return room_for(next_, kHexWorst); }

void HexSink::pause() { put_text(next_, view_.finish_line()); }

void LogSink::put(const uint8_t* bytes, size_t count)
{
    if (!log_.is_open()) {
        return;
    }
    if (!log_.append(bytes, count) && failed_) {
        failed_(errno);
    }
}

BoardViews::BoardViews(const Settings& settings, Sink& console, WallClock& clock, SessionLog& log,
                       std::function<void(int error)> log_failed)
    : console_head_(&console)
{
    if (settings.timestamps) {
        latch_ = std::make_unique<TimeLatch>(clock);
        console_stamps_ = std::make_unique<StampedSink>(*console_head_, *latch_);
        console_head_ = console_stamps_.get();
    }
    if (settings.hex_view) {
        hex_ = std::make_unique<HexSink>(*console_head_);
        console_head_ = hex_.get();
    }
    if (log.is_open()) {
        log_sink_ = std::make_unique<LogSink>(log, std::move(log_failed));
        log_head_ = log_sink_.get();
        if (settings.timestamps) {
            log_stamps_ = std::make_unique<StampedSink>(*log_head_, *latch_);
            log_head_ = log_stamps_.get();
        }
    }
}

void BoardViews::attach_to(Pipeline& pipeline)
{
    if (latch_ != nullptr) {
        pipeline.add_sink(*latch_);
    }
    pipeline.add_sink(*console_head_);
    if (log_head_ != nullptr) {
        pipeline.add_sink(*log_head_);
    }
}
