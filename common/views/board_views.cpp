#include "views/board_views.h"

#include "views/hex_view.h"
#include "views/whole_characters.h"

#include <cerrno>
#include <string>

namespace {

// The most text one byte can become: a stamp (ISO 8601's, the longest) and
// the byte, or a hex line begun and ended for it alone.
constexpr size_t kStampedWorst = 32;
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

// Each line that passes begins with the time it began.
class StampedSink : public Sink {
public:
    StampedSink(Sink& next, WallClock& clock, StampFormat format) : next_(next), clock_(clock), stamps_(format) {}
    void put(const uint8_t* bytes, size_t count) override
    {
        put_text(next_, stamps_.stamp(bytes, count, clock_.time_of_day()));
    }
    size_t room() const override { return room_for(next_, kStampedWorst); }

private:
    Sink& next_;
    WallClock& clock_;
    LineStamps stamps_;
};

// The bytes as hex lines; a half line is finished when the board pauses.
class HexSink : public Sink {
public:
    explicit HexSink(Sink& next) : next_(next) {}
    void put(const uint8_t* bytes, size_t count) override { put_text(next_, view_.show(bytes, count)); }
    size_t room() const override { return room_for(next_, kHexWorst); }
    void pause() override { put_text(next_, view_.finish_line()); }
    bool waits_for_pause() const override { return view_.line_open(); }

private:
    Sink& next_;
    HexView view_;
};

// The board's lone CR and LF as the map says; what goes to the log is not mapped.
class LineEndSink : public Sink {
public:
    LineEndSink(Sink& next, unsigned flags) : next_(next), map_(flags) {}
    void put(const uint8_t* bytes, size_t count) override
    {
        std::string mapped;
        map_.map(bytes, count, mapped);
        put_text(next_, mapped);
    }
    size_t room() const override { return room_for(next_, LineEndMap::kGrowth); }
    void pause() override { next_.pause(); }
    bool waits_for_pause() const override { return next_.waits_for_pause(); }

private:
    Sink& next_;
    LineEndMap map_;
};

// Crash addresses decoded: the board's bytes pass at once; a line's decoded
// addresses follow its line end, ended the way it was.
class DecodeSink : public Sink {
public:
    DecodeSink(Sink& next, AddressDecoder& decoder) : next_(next), decoder_(decoder) {}
    void put(const uint8_t* bytes, size_t count) override;
    size_t room() const override { return room_for(next_, 1 + AddressDecoder::kMostUnderLine); }
    void pause() override { next_.pause(); }
    bool waits_for_pause() const override { return next_.waits_for_pause(); }

private:
    Sink& next_;
    AddressDecoder& decoder_;
    std::string line_;  // the line so far, as much as is looked at
};

void DecodeSink::put(const uint8_t* bytes, size_t count)
{
    std::vector<std::string> lines;
    std::vector<size_t> ends;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') {
            lines.push_back(line_);
            ends.push_back(i + 1);
            line_.clear();
        } else if (line_.size() < AddressDecoder::kMostLine + 1) {
            line_ += static_cast<char>(bytes[i]);
        }
    }
    if (lines.empty()) {
        next_.put(bytes, count);
        return;
    }
    std::vector<bool> crlf;
    for (std::string& line : lines) {
        crlf.push_back(!line.empty() && line.back() == '\r');
        line = line.substr(0, line.size() - (crlf.back() ? 1 : 0));
    }
    const std::vector<std::vector<std::string>> decoded = decoder_.decode(lines);
    std::string shown;
    size_t from = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        shown.append(reinterpret_cast<const char*>(bytes) + from, ends[i] - from);
        for (const std::string& under : decoded[i]) {
            shown += under + (crlf[i] ? "\r\n" : "\n");
        }
        from = ends[i];
    }
    shown.append(reinterpret_cast<const char*>(bytes) + from, count - from);
    put_text(next_, shown);
}

}  // namespace

const std::vector<BoardView>& board_views()
{
    static const std::vector<BoardView> views{
        {.id = ViewName::timestamps,
         .words = {"-t", "--timestamps"},
         .english_help = "begin each line shown and logged with the local time [HH:MM:SS.mmm]",
         .portuguese_help = "cada linha mostrada e no log come\xE7" "a com a hora local [HH:MM:SS.mmm]",
         .logged = true,
         .build = [](Sink& next, ViewTools& tools) -> std::unique_ptr<Sink> {
             return std::make_unique<StampedSink>(next, tools.clock(), tools.stamps());
         }},
        {.id = ViewName::hex,
         .words = {"-x", "--hex"},
         .english_help = "show the board's bytes as hex beside their characters (the log stays raw)",
         .portuguese_help = "mostra os bytes da placa em hexa ao lado dos caracteres (o log fica como veio)",
         .logged = false,
         .build = [](Sink& next, ViewTools&) -> std::unique_ptr<Sink> { return std::make_unique<HexSink>(next); }},
    };
    return views;
}

DecodeSetup decode_setup(const Settings& settings)
{
    return {settings.value(Named::elf), settings.value(Named::addr2line), settings.value(Named::addr_pattern)};
}

void LogSink::put(const uint8_t* bytes, size_t count)
{
    if (!log_.is_open()) {
        return;
    }
    if (!log_.append(bytes, count) && failed_) {
        failed_(log_.stalled() ? kLogStalled : errno);
    }
}

BoardViews::BoardViews(const Settings& settings, Sink& console, WallClock& clock, SessionLog& log,
                       std::function<void(int error)> log_failed, const std::vector<BoardView>& registry,
                       AddressDecoder* decoder)
    : registry_(registry), wall_clock_(clock), console_(console), console_head_(&console), decoder_(decoder)
{
    if (log.is_open()) {
        log_sink_ = std::make_unique<LogSink>(log, std::move(log_failed));
    }
    ViewChoice choice;
    choice.views = settings.views;
    choice.line_ends = settings.line_ends & kBoardFlags;
    choice.stamps = settings.stamps;
    choice.decoded = decoder != nullptr && decoder->active();
    choice.decoded_logged = choice.decoded && settings.has(Flag::log_decoded);
    choose(choice);
}

void BoardViews::choose(const ViewChoice& choice)
{
    choice_ = choice;
    views_.clear();
    console_head_ = &console_;
    log_head_ = choice.log_on ? log_sink_.get() : nullptr;
    if (choice.decoded && decoder_ != nullptr) {
        views_.push_back(std::make_unique<DecodeSink>(console_, *decoder_));
        console_head_ = views_.back().get();
        if (choice.decoded_logged && log_head_ != nullptr) {
            views_.push_back(std::make_unique<DecodeSink>(*log_head_, *decoder_));
            log_head_ = views_.back().get();
        }
    }
    for (const BoardView& view : registry_) {
        if (choice.views.count(view.id) == 0) {
            continue;
        }
        if (view.shown) {
            console_head_ = put_in_front(view, *console_head_);
        }
        if (view.logged && log_head_ != nullptr) {
            log_head_ = put_in_front(view, *log_head_);
        }
    }
    if (choice.line_ends != 0) {
        views_.push_back(std::make_unique<LineEndSink>(*console_head_, choice.line_ends));
        console_head_ = views_.back().get();
    }
    // Nearest the board: every view and the console get characters whole.
    views_.push_back(std::make_unique<WholeCharacters>(*console_head_));
    console_head_ = views_.back().get();
}

Sink* BoardViews::put_in_front(const BoardView& view, Sink& next)
{
    views_.push_back(view.build(next, *this));
    return views_.back().get();
}

WallClock& BoardViews::clock()
{
    if (latch_ == nullptr) {
        latch_ = std::make_unique<TimeLatch>(wall_clock_);
    }
    return *latch_;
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
