#pragma once
// The sinks that the command line asks for, between the pipeline and the
// console: timestamps, the hex view and the session log. Both programs build
// them here; each gives its own console sink and clock.
//
//   console: [hex view ->] [timestamps ->] console
//   log:     [timestamps ->] log file (raw bytes, never hex)

#include "hex_view.h"
#include "line_stamps.h"
#include "options.h"
#include "pipeline.h"
#include "session_log.h"
#include "sink.h"

#include <functional>
#include <memory>
#include <string>

// The local time of day, as the platform's clock reads it.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual TimeOfDay time_of_day() = 0;
};

// Each line that passes begins with the time it began.
class StampedSink : public Sink {
public:
    StampedSink(Sink& next, WallClock& clock) : next_(next), clock_(clock) {}
    void put(const uint8_t* bytes, size_t count) override;
    size_t room() const override;

private:
    Sink& next_;
    WallClock& clock_;
    LineStamps stamps_;
};

// The bytes as hex lines; a half line is finished when the board pauses.
class HexSink : public Sink {
public:
    explicit HexSink(Sink& next) : next_(next) {}
    void put(const uint8_t* bytes, size_t count) override;
    size_t room() const override;
    void pause() override;
    bool waits_for_pause() const override { return view_.line_open(); }

private:
    Sink& next_;
    HexView view_;
};

// Appends to the session log; the first failed write is told once (with
// errno), and the session goes on without the log.
class LogSink : public Sink {
public:
    LogSink(SessionLog& log, std::function<void(int error)> failed) : log_(log), failed_(std::move(failed)) {}
    void put(const uint8_t* bytes, size_t count) override;

private:
    SessionLog& log_;
    std::function<void(int error)> failed_;
};

// Reads the clock once for each piece of the board's bytes, ahead of the
// other sinks, so that the console and the log stamp a line alike.
class TimeLatch : public Sink, public WallClock {
public:
    explicit TimeLatch(WallClock& clock) : clock_(clock), now_(clock.time_of_day()) {}
    void put(const uint8_t*, size_t) override { now_ = clock_.time_of_day(); }
    TimeOfDay time_of_day() override { return now_; }

private:
    WallClock& clock_;
    TimeOfDay now_;
};

class BoardViews {
public:
    // `console` is where shown bytes end; `log` is open when the settings ask for one.
    BoardViews(const Settings& settings, Sink& console, WallClock& clock, SessionLog& log,
               std::function<void(int error)> log_failed);
    BoardViews(const BoardViews&) = delete;
    BoardViews& operator=(const BoardViews&) = delete;

    // Adds the head of each chain to the pipeline: the console's, then the log's
    // (after the clock's latch, with timestamps).
    void attach_to(Pipeline& pipeline);

private:
    Sink* console_head_;
    Sink* log_head_ = nullptr;
    std::unique_ptr<TimeLatch> latch_;
    std::unique_ptr<StampedSink> console_stamps_;
    std::unique_ptr<HexSink> hex_;
    std::unique_ptr<LogSink> log_sink_;
    std::unique_ptr<StampedSink> log_stamps_;
};
