#include "terminal/terminal_session.h"

#include "views/hex_view.h"

#include "terminal/command_keys.h"
#include "loaders/session_flash.h"

#include "qv_protocol.h"

#include <cstring>

namespace {

constexpr size_t kMostAnswer = 80;
const Settings kNoSettings{};

}  // namespace

TerminalSession::TerminalSession(Port& port, Console& console, Clock& clock, Waiter& waiter,
                                 const TerminalRules& rules)
    : port_(port),
      console_(console),
      clock_(clock),
      waiter_(waiter),
      rules_(rules),
      settings_(&kNoSettings),
      reader_(port),
      line_queue_(kLineQueueBytes,
                  [this](const uint8_t* bytes, size_t count) {
                      const long written = port_.write(bytes, count);
                      sent_ += written > 0 ? static_cast<uint64_t>(written) : 0;
                      return written;
                  }),
      console_queue_(kConsoleQueueBytes,
                     [&console](const uint8_t* bytes, size_t count) { return console.show(bytes, count); }),
      console_sink_(*this),
      answer_sink_(*this),
      progress_sink_(*this),
      started_at_(clock.now())
{
    pipeline_.add_sink(console_sink_);
}

void TerminalSession::ConsoleSink::put(const uint8_t* bytes, size_t count)
{
    session_.console_queue_.push(bytes, count);
    session_.console_line_.shown(bytes, count);
    session_.answers_last_ = false;
}

void TerminalSession::MessageSink::put(const uint8_t* bytes, size_t count)
{
    if (session_.driver() == nullptr) {
        session_.show_message(bytes, count);
        return;
    }
    std::string text(reinterpret_cast<const char*>(bytes), count);
    text.erase(0, text.find_first_not_of('\r'));
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (!text.empty() && !session_.settings().port.quiet) {
        session_.show_message_line(text + "\n");
    }
}

void TerminalSession::use_settings(const Settings& settings)
{
    settings_ = &settings;
    echo_ = settings.has(Flag::echo);
    key_map_ = LineEndMap(settings.line_ends & kEnterFlags);
}

void TerminalSession::show_board_through(BoardViews& views)
{
    views_ = &views;
    pipeline_.clear_sinks();
    views.attach_to(pipeline_);
}

std::string TerminalSession::keys_for_line(const uint8_t* keys, size_t count)
{
    std::string mapped;
    if (!hex_input_) {
        key_map_.map(keys, count, mapped);
        return mapped;
    }
    for (size_t at = 0; at < count; ++at) {
        const int digit = hex_digit_value(keys[at]);
        if (digit < 0) {
            continue;
        }
        if (half_byte_ < 0) {
            half_byte_ = digit;
        } else {
            mapped += static_cast<char>(half_byte_ << 4 | digit);
            half_byte_ = -1;
        }
    }
    return mapped;
}

bool TerminalSession::serve_files(bool on)
{
    if (on && requests_ == nullptr) {
        return false;
    }
    if (on) {
        pipeline_.serve(*requests_);
    } else {
        pipeline_.drop_request();
        pipeline_.serve_no_requests();
    }
    return true;
}

bool TerminalSession::set_board_map(unsigned flags)
{
    if (views_ == nullptr) {
        return false;
    }
    ViewChoice choice = views_->choice();
    choice.line_ends = flags & kBoardFlags;
    choose_views(choice);
    return true;
}

unsigned TerminalSession::board_map() const { return views_ != nullptr ? views_->choice().line_ends : 0; }

bool TerminalSession::set_stamp_format(StampFormat format)
{
    if (views_ == nullptr) {
        return false;
    }
    ViewChoice choice = views_->choice();
    choice.stamps = format;
    choice.views.insert(ViewName::timestamps);
    choose_views(choice);
    return true;
}

StampFormat TerminalSession::stamp_format() const
{
    return views_ != nullptr ? views_->choice().stamps : StampFormat::wall;
}

void TerminalSession::echo_keys(const std::string& sent)
{
    if (echo_ && !sent.empty()) {
        show_on_console(sent.data(), sent.size());
    }
}

// A half line a view holds is finished first: the next line is built anew.
void TerminalSession::choose_views(const ViewChoice& choice)
{
    pipeline_.finish_lines();
    views_->choose(choice);
    pipeline_.clear_sinks();
    views_->attach_to(pipeline_);
}

bool TerminalSession::show_view(ViewName view, bool on)
{
    if (views_ == nullptr) {
        return false;
    }
    ViewChoice choice = views_->choice();
    if (on) {
        choice.views.insert(view);
    } else {
        choice.views.erase(view);
    }
    choose_views(choice);
    return true;
}

bool TerminalSession::view_shown(ViewName view) const
{
    return views_ != nullptr && views_->choice().views.count(view) > 0;
}

bool TerminalSession::has_log() const { return views_ != nullptr && views_->has_log(); }

bool TerminalSession::log_written() const { return has_log() && views_->choice().log_on; }

bool TerminalSession::write_log(bool on)
{
    if (!has_log()) {
        return false;
    }
    ViewChoice choice = views_->choice();
    choice.log_on = on;
    choose_views(choice);
    return true;
}

void TerminalSession::send_to_line(const void* bytes, size_t count)
{
    line_queue_.push(static_cast<const uint8_t*>(bytes), count);
    line_queue_.flush();
}

void TerminalSession::show_on_console(const void* bytes, size_t count)
{
    console_queue_.push(static_cast<const uint8_t*>(bytes), count);
    console_line_.shown(static_cast<const uint8_t*>(bytes), count);
    answers_last_ = false;
    console_queue_.flush();
}

// Where messages share the console's stream they take their place behind
// the board bytes still waiting there, so they neither jump ahead of them
// nor are dropped while the console is paused.
void TerminalSession::show_message(const void* bytes, size_t count)
{
    if (console_.messages_in_board_stream()) {
        show_on_console(bytes, count);
        return;
    }
    show_held_answers();
    console_.message(std::string(static_cast<const char*>(bytes), count));
    if (console_.messages_share_screen()) {
        console_line_.shown(static_cast<const uint8_t*>(bytes), count);
    }
}

// Only where messages share the screen: elsewhere they break no line of it.
void TerminalSession::show_message_line(const std::string& line)
{
    start_fresh_line_for_message();
    show_message(keys_named(line, settings_->command_key));
}

void TerminalSession::start_fresh_line_for_message()
{
    if (console_.messages_share_screen()) {
        start_fresh_line();
    }
}

// The fresh line goes where the last bytes went.
void TerminalSession::start_fresh_line()
{
    show_held_answers();
    if (console_line_.at_start()) {
        return;
    }
    if (answers_last_) {
        const uint8_t line_end = '\n';
        console_.show_answers(&line_end, 1);
        console_line_.shown(&line_end, 1);
    } else {
        show_on_console("\n", 1);
    }
}

void TerminalSession::start_fresh_line_for_prompt()
{
    start_fresh_line();
    console_queue_.flush();
}

void TerminalSession::show_answer(const std::string& answer)
{
    if (!rules_.answers_apart) {
        show_on_console(answer.data(), answer.size());
        return;
    }
    held_answers_ += answer;
    if (clock_.now() - answers_shown_at_ >= rules_.answers_every_ms) {
        show_held_answers();
    }
}

void TerminalSession::show_held_answers()
{
    if (held_answers_.empty()) {
        return;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(held_answers_.data());
    console_line_.shown(bytes, held_answers_.size());
    console_.show_answers(bytes, held_answers_.size());
    held_answers_.clear();
    answers_last_ = true;
    answers_shown_at_ = clock_.now();
}

void TerminalSession::leave_console(int milliseconds)
{
    pipeline_.finish_lines();  // a character or a line a view holds is not lost at the end
    start_fresh_line();
    const int64_t deadline = clock_.now() + milliseconds;
    while (console_queue_.pending() > 0 && console_queue_.flush() == OutputQueue::Flush::kBlocked) {
        Events room;
        room.console_room = true;
        if (!waiter_.wait(room, milliseconds_until(deadline, clock_.now())).any()) {
            return;
        }
    }
}

void TerminalSession::start_new_line()
{
    reader_.drop();
    line_queue_.drop();
}

void TerminalSession::show_pending_as_text()
{
    pipeline_.drop_request();
    do {
        pipeline_.take_as_text(reader_.data(), reader_.held());
        reader_.consume(reader_.held());
    } while (reader_.fill() == LineReader::Fill::kGot);
    console_queue_.flush();
}

LineReader::Fill TerminalSession::wait_and_fill(int milliseconds)
{
    const int64_t deadline = clock_.now() + milliseconds;
    for (;;) {
        if (line_queue_.pending() > 0) {
            line_queue_.flush();
        }
        Events wanted;
        wanted.line_bytes = true;
        wanted.line_room = line_queue_.pending() > 0;
        const int64_t asked_at = clock_.now();
        const Events ready = waiter_.wait(wanted, milliseconds_until(deadline, asked_at));
        if (!ready.any()) {
            if (clock_.now() >= deadline) {
                return LineReader::Fill::kNothing;
            }
            // A wait that came back before its time (a script's, before its
            // first step) is waited again, a millisecond at a time.
            if (clock_.now() == asked_at) {
                clock_.sleep(1);
            }
            continue;
        }
        if (ready.line_bytes) {
            return reader_.fill();
        }
    }
}

int TerminalSession::next_byte(int milliseconds)
{
    if (reader_.held() == 0) {
        const LineReader::Fill result = wait_and_fill(milliseconds);
        if (reader_.held() == 0) {
            return result == LineReader::Fill::kEnded ? LineReader::kGone : LineReader::kLate;
        }
    }
    const uint8_t byte = reader_.data()[0];
    reader_.consume(1);
    return byte;
}

size_t TerminalSession::take_reply(uint8_t* out, size_t most, int milliseconds, int stop_before)
{
    if (reader_.held() == 0) {
        wait_and_fill(milliseconds);
    } else if (reader_.held() < most) {
        reader_.fill();
    }
    size_t count = reader_.held() < most ? reader_.held() : most;
    if (stop_before >= 0 && count > 1) {
        const void* stop = std::memchr(reader_.data() + 1, stop_before, count - 1);
        count = stop == nullptr ? count : static_cast<size_t>(static_cast<const uint8_t*>(stop) - reader_.data());
    }
    std::memcpy(out, reader_.data(), count);
    reader_.consume(count);
    return count;
}

namespace {

// The upload over the session's line, its answers and words on the session's console.
class SessionUpload : public UploadLink, public UploadConsole {
public:
    explicit SessionUpload(TerminalSession& session) : session_(session) {}

    void send(const std::string& piece) override { session_.send_to_line(piece.data(), piece.size()); }

    std::string wait_answer() override
    {
        const TerminalRules& rules = session_.rules();
        uint8_t answer[kMostAnswer];
        const size_t most = rules.answer_most < sizeof answer ? rules.answer_most : sizeof answer;
        const size_t received = session_.take_reply(answer, most, kAnswerWaitMilliseconds,
                                                    rules.answer_stops_before_escape ? QV_FILE_ESCAPE : -1);
        return std::string(reinterpret_cast<const char*>(answer), received);
    }

    std::string wait_last_answer() override
    {
        uint8_t answer = 0;
        const size_t received = session_.take_reply(&answer, 1, kAnswerWaitMilliseconds);
        return std::string(reinterpret_cast<const char*>(&answer), received);
    }

    void show_answer(const std::string& answer) override { session_.show_answer(answer); }
    void say(const std::string& line) override
    {
        if (session_.rules().words_on_own_line) {
            session_.start_fresh_line_for_message();
        }
        session_.show_message(line);
    }

private:
    TerminalSession& session_;
};

}  // namespace

TerminalSession::Upload TerminalSession::upload_hex(const char* path)
{
    std::FILE* file = rules_.open_upload_file(path);
    if (file == nullptr) {
        return {false, {UploadEnd::kFileReadError, UploadOutcome::kFileUnreadable}};
    }
    return upload_hex(path, file);
}

TerminalSession::Upload TerminalSession::upload_hex(const char* path, std::FILE* file)
{
    // What the board sent before shows first.
    pipeline_.finish_lines();
    if (settings_ != nullptr && !settings_->loader.is_line()) {
        const UploadOutcome outcome = flash_over_session(*this, *loader_named(settings_->loader.name), path, file);
        return {true, {outcome == UploadOutcome::kAccepted ? UploadEnd::kReachedEnd : UploadEnd::kNoAnswer, outcome}};
    }
    if (settings_ != nullptr && settings_->loader.binary) {
        std::fclose(file);
        return {true, {UploadEnd::kFileReadError, refuse_binary_for_line(*this, path)}};
    }
    // The first answer shows at once.
    answers_shown_at_ = clock_.now() - rules_.answers_every_ms;
    SessionUpload upload(*this);
    const UploadResult result = ::upload_hex(file, path, rules_.upload, rules_.upload_words, upload, upload);
    show_held_answers();
    std::fclose(file);
    return {true, result};
}
