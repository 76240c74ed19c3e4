#pragma once
// One run of the terminal, the same in both programs: the port, the reader
// of the line, the queues to the line and the console, the pipeline that
// every received byte goes through (and the file service, where the program
// has one), and the HEX upload over them. Each platform brings its port,
// console, clock and wait, and its rules.

#include "views/board_views.h"
#include "terminal/line_reader.h"
#include "views/line_start.h"
#include "settings/options.h"
#include "terminal/output_queue.h"
#include "views/pipeline.h"
#include "views/sink.h"
#include "terminal/terminal_io.h"
#include "terminal/terminal_rules.h"
#include "loaders/upload_outcome.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What the console queue holds at most before the line is left unread.
constexpr size_t kConsoleQueueBytes = 1024 * 1024;
// What the line's queue holds (keys, file answers) before the next file
// request is left unread: a board that does not read its answers, or a line
// held back by flow control, must not grow it without end.
constexpr size_t kLineQueueBytes = 64 * 1024;

class TerminalSession;

// What drives a session in place of the keyboard (a session script): its
// keys come through the console and never act as keys; between the loop's
// passes it may reset the board, upload, or end the session (its console
// then reports that it has gone).
class SessionDriver {
public:
    virtual ~SessionDriver() = default;
    virtual void between_passes(TerminalSession& session) = 0;
    // The program's exit status once the session has ended.
    virtual int status() const = 0;
    // The start-up upload is over (`upload_ms` < 0: there was none): the
    // driver begins its report.
    virtual void started(const Settings&, int /*upload_status*/, int64_t /*upload_ms*/) {}
};

class TerminalSession {
public:
    TerminalSession(Port& port, Console& console, Clock& clock, Waiter& waiter, const TerminalRules& rules);
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    Port& line_port() { return port_; }
    Console& console() { return console_; }
    Clock& clock() { return clock_; }
    Waiter& waiter() { return waiter_; }
    const TerminalRules& rules() const { return rules_; }
    // The command line's settings, where the core acts on them (none until given).
    void use_settings(const Settings& settings);
    const Settings& settings() const { return *settings_; }
    void drive_by(SessionDriver& driver) { driver_ = &driver; }
    SessionDriver* driver() const { return driver_; }
    LineReader& reader() { return reader_; }
    OutputQueue& line_output() { return line_queue_; }
    OutputQueue& console_output() { return console_queue_; }
    Pipeline& pipeline() { return pipeline_; }

    // The board's requests go to `requests` (a file service); without one,
    // 0xE0 is a byte like any other.
    void serve_requests(RequestHandler& requests)
    {
        requests_ = &requests;
        pipeline_.serve(requests);
    }
    // The file service off (0xE0 a byte like any other; a request under way
    // is dropped) or on again; false when there is none to turn on.
    bool serve_files(bool on);
    bool serving_files() const { return pipeline_.serving(); }
    // Where a file service sends its answers (the line) and its progress
    // (the program's messages).
    Sink& answer_sink() { return answer_sink_; }
    Sink& progress_sink() { return progress_sink_; }

    // The board's plain bytes go through `views` (which end in the console
    // sink) instead of straight to the console.
    void show_board_through(BoardViews& views);
    Sink& console_sink() { return console_sink_; }

    // Keys on their way to the board, Enter as the settings map it.
    std::string keys_for_line(const uint8_t* keys, size_t count);
    // Keys sent, shown on the console while the echo is on.
    void echo_keys(const std::string& sent);
    bool echo_on() const { return echo_; }
    void set_echo(bool on) { echo_ = on; }
    // Hex input: typed pairs of hex digits go out as the bytes they name; a
    // lone digit waits for its pair, other keys are dropped.
    bool hex_input() const { return hex_input_; }
    void set_hex_input(bool on)
    {
        hex_input_ = on;
        half_byte_ = -1;
    }
    // What Enter sends (one of kEnterFlags, or 0: as typed), from now on.
    unsigned enter() const { return key_map_.flags(); }
    void set_enter(unsigned flag) { key_map_ = LineEndMap(flag & kEnterFlags); }
    // How the board's lone CR and LF show (kBoardFlags), from now on; false
    // when there are no views to change.
    bool set_board_map(unsigned flags);
    unsigned board_map() const;
    // The timestamps' format, from now on (the timestamps shown too); false
    // when there are no views to change.
    bool set_stamp_format(StampFormat format);
    StampFormat stamp_format() const;
    // A view (by its registry name) shown or not from now on; false when
    // there are no views to choose.
    bool show_view(ViewName view, bool on);
    bool view_shown(ViewName view) const;
    // The session log written or not from now on; false when there is no log.
    bool write_log(bool on);
    bool log_written() const;
    bool has_log() const;
    // Bytes read from the board and written to it, and the milliseconds
    // since the session began.
    uint64_t bytes_from_board() const { return reader_.total(); }
    uint64_t bytes_to_board() const { return sent_; }
    int64_t uptime() { return clock_.now() - started_at_; }

    // Every byte bound for the line goes through its queue: queued behind
    // what waits, then written as far as the line takes it now.
    void send_to_line(const void* bytes, size_t count);
    // Queues bytes for the console and writes what the console takes now.
    void show_on_console(const void* bytes, size_t count);
    // The program's own messages (upload status, file-service progress): in
    // order with the board's bytes where they share its stream.
    void show_message(const void* bytes, size_t count);
    void show_message(const std::string& text) { show_message(text.data(), text.size()); }
    // A message of one line, started on a fresh line of the console when the
    // board's last line there was left open.
    void show_message_line(const std::string& line);
    // Before a prompt: the console's queue written out, and a fresh line.
    void start_fresh_line_for_prompt();
    // Before a message: a fresh line, where messages share the console's screen.
    void start_fresh_line_for_message();
    // An upload's answer, as the rules show answers.
    void show_answer(const std::string& answer);
    // Before leaving: the cursor to the start of a fresh line (nothing when it
    // is there already), then everything queued for the console written out,
    // waiting for a paused console for up to `milliseconds`.
    void leave_console(int milliseconds);

    // Answers read straight from the line (uploads; the terminal loop does
    // not run meanwhile), writing what waits for the line while waiting.
    // The next byte (0 to 255), waiting up to `milliseconds`; LineReader::kLate
    // when none came or the read failed, LineReader::kGone at end of file.
    int next_byte(int milliseconds);
    // Up to `most` bytes, as one read of the line would give them: what has
    // arrived so far, waiting up to `milliseconds` only when nothing has.
    // With `stop_before` (0 to 255), the bytes end before that byte when it
    // follows the first one: it and what comes after stay held.
    size_t take_reply(uint8_t* out, size_t most, int milliseconds, int stop_before = -1);
    // Keys still queued for a line that has gone go with it, and what was
    // read from it: a line opened again starts empty.
    void drop_line_output() { line_queue_.drop(); }
    void start_new_line();
    // Drops what is held and everything the line has now.
    void discard_pending() { reader_.discard_pending(); }
    // What the board sent until now, held or still in the line, goes to the
    // sinks as plain text, and a request under way is dropped: called before
    // a reset pulse ends, so that a request the board made before it
    // restarted is never answered to the restarted board.
    void show_pending_as_text();

    // Sends the HEX file `path` with the rules' upload, its answers and
    // words shown here. kFileUnreadable when it can't be opened (said by the
    // rules' opener).
    struct Upload {
        bool opened;
        UploadResult result;
    };
    Upload upload_hex(const char* path);
    // The same with the file already opened (upload-only mode opens it
    // before the port is touched); it is closed here.
    Upload upload_hex(const char* path, std::FILE* opened);

private:
    // Plain board bytes into the console queue, while it has room.
    class ConsoleSink : public Sink {
    public:
        explicit ConsoleSink(TerminalSession& session) : session_(session) {}
        void put(const uint8_t* bytes, size_t count) override;
        size_t room() const override { return session_.console_queue_.room(); }

    private:
        TerminalSession& session_;
    };
    // File-service answers: out at once, behind keys still waiting.
    class LineSink : public Sink {
    public:
        explicit LineSink(TerminalSession& session) : session_(session) {}
        void put(const uint8_t* bytes, size_t count) override { session_.send_to_line(bytes, count); }
        size_t room() const override { return session_.line_queue_.room(); }

    private:
        TerminalSession& session_;
    };
    // File-service progress: where the program's messages go. A script's
    // run shows each count on a line of its own (none with -q), so that no
    // message that follows is glued to it.
    class MessageSink : public Sink {
    public:
        explicit MessageSink(TerminalSession& session) : session_(session) {}
        void put(const uint8_t* bytes, size_t count) override;

    private:
        TerminalSession& session_;
    };

    LineReader::Fill wait_and_fill(int milliseconds);
    void start_fresh_line();
    void choose_views(const ViewChoice& choice);
    // Answers held back are shown now.
    void show_held_answers();

    Port& port_;
    Console& console_;
    Clock& clock_;
    Waiter& waiter_;
    const TerminalRules& rules_;
    const Settings* settings_;
    SessionDriver* driver_ = nullptr;
    LineReader reader_;
    OutputQueue line_queue_;
    OutputQueue console_queue_;
    LineStart console_line_;
    ConsoleSink console_sink_;
    LineSink answer_sink_;
    MessageSink progress_sink_;
    Pipeline pipeline_;
    BoardViews* views_ = nullptr;
    LineEndMap key_map_;
    bool echo_ = false;
    bool hex_input_ = false;
    int half_byte_ = -1;  // the first digit of a hex pair typed, till its second comes
    RequestHandler* requests_ = nullptr;
    uint64_t sent_ = 0;
    int64_t started_at_;
    std::string held_answers_;
    bool answers_last_ = false;   // the console's last bytes were answers shown apart
    int64_t answers_shown_at_ = 0;
};
