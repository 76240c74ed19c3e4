#pragma once
// The views of the board's bytes that the command line can ask for, and the
// chains both programs build of them between the pipeline and the console
// and the session log. Each program gives its own console sink and clock.
//
//   console: whole characters -> [line-end map ->] [hex view ->] [timestamps ->] console
//   log:     [timestamps ->] log file (raw bytes, never hex nor mapped)
//
// With an ELF, crash addresses are decoded under their lines just before the
// console (and the log, when asked: log-decoded).
//
// The command key's toggles choose again while the session runs.

#include "terminal/line_ends.h"
#include "views/address_decoder.h"
#include "views/line_stamps.h"
#include "settings/options.h"
#include "views/pipeline.h"
#include "views/session_log.h"
#include "views/sink.h"

#include <functional>
#include <memory>
#include <vector>

// The local time of day, as the platform's clock reads it.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual TimeOfDay time_of_day() = 0;
};

// What a view may use besides the sink after it.
class ViewTools {
public:
    virtual ~ViewTools() = default;
    // Read once for each piece of the board's bytes, so that the console and
    // the log see one time for it.
    virtual WallClock& clock() = 0;
    // The timestamps' format.
    virtual StampFormat stamps() const = 0;
};

// One view: the words that ask for it, its line of help in each program's
// language, whether the log gets it too (and the console: a view may be
// the log's alone), and how it is put in front of the sink after it.
struct BoardView {
    ViewName id;                     // how the settings name it
    std::vector<const char*> words;  // "-t", "--timestamps"
    const char* english_help;        // quorvel's, and quorvane's English help
    const char* portuguese_help;     // quorvane's, in Latin-1
    bool logged;                     // false: the log stays as the board sent it
    std::unique_ptr<Sink> (*build)(Sink& next, ViewTools& tools);
    bool shown = true;               // false: the console shows the bytes as they came
};

// Every view, in the order the help lists them. Each one asked for is put in
// front of those before it: the last is nearest the board.
const std::vector<BoardView>& board_views();

// What a log failure's error is when its reader fell kLogQueueBytes behind.
constexpr int kLogStalled = -1;

// Appends to the session log; the first failed write is told once (with
// errno, or kLogStalled), and the session goes on without the log.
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

// The views shown, whether the log is written, and how the board's line
// ends are shown.
struct ViewChoice {
    std::set<ViewName> views;
    bool log_on = true;
    unsigned line_ends = 0;  // LineEndFlag: the board's lone CR and LF
    StampFormat stamps = StampFormat::wall;
    bool decoded = false;        // crash addresses decoded under their lines
    bool decoded_logged = false; // and in the log too
};

// What --elf, --addr2line and --addr-pattern ask of the decoder; empty elf: none.
DecodeSetup decode_setup(const Settings& settings);

// The chains of the views the settings ask for.
class BoardViews : private ViewTools {
public:
    // `console` is where shown bytes end; `log` is open when the settings ask
    // for one. `registry` is where the views' rows are found. With `decoder`
    // (active), addresses are decoded.
    BoardViews(const Settings& settings, Sink& console, WallClock& clock, SessionLog& log,
               std::function<void(int error)> log_failed, const std::vector<BoardView>& registry = board_views(),
               AddressDecoder* decoder = nullptr);
    BoardViews(const BoardViews&) = delete;
    BoardViews& operator=(const BoardViews&) = delete;

    // Builds the chains again for `choice` (attach them again after).
    void choose(const ViewChoice& choice);
    const ViewChoice& choice() const { return choice_; }
    bool has_log() const { return log_sink_ != nullptr; }

    // Adds the head of each chain to the pipeline: the console's, then the log's
    // (after the clock's latch, when a view reads the clock).
    void attach_to(Pipeline& pipeline);

private:
    WallClock& clock() override;
    StampFormat stamps() const override { return choice_.stamps; }
    Sink* put_in_front(const BoardView& view, Sink& next);

    const std::vector<BoardView>& registry_;
    ViewChoice choice_;
    WallClock& wall_clock_;
    Sink& console_;
    Sink* console_head_;
    Sink* log_head_ = nullptr;
    std::unique_ptr<TimeLatch> latch_;  // made when a view first needs the clock
    std::unique_ptr<LogSink> log_sink_;
    AddressDecoder* decoder_;
    std::vector<std::unique_ptr<Sink>> views_;
};
