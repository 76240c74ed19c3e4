#pragma once
// A session script run by the terminal loop in place of the keyboard. It is
// the session's console (keys come from the script's sends; what the board
// shows goes on to the platform's console and is matched against the
// expects), its wait (the platform's wait, with no keyboard in it and ended
// by the step's time limit) and its driver (reset, upload, exit between
// passes). Time is the session's clock, so a limit holds to the millisecond.

#include "scripts/junit_report.h"
#include "scripts/session_script.h"
#include "scripts/text_pattern.h"
#include "terminal/terminal_session.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What is kept for the next expect while none waits: the board's latest bytes.
constexpr size_t kScriptSeenBytes = 64 * 1024;
// The board's last bytes a failed expect shows.
constexpr size_t kScriptLastBytes = 60;
// At the script's end, what it sent is given to the line before the session
// ends: a line that takes none of it for this long fails the script.
constexpr int kScriptSendsStuckMilliseconds = 10000;
constexpr int kScriptSendsPollMilliseconds = 10;

// "2.5": milliseconds as seconds, for messages.
std::string seconds_text(int milliseconds);

class ScriptRun;
// --junit FILE (when given): the report begun, named after the script's
// files, the start-up upload (when `upload_ms` >= 0) its first case; a
// failed upload ends the run before its first step.
void begin_script_report(ScriptRun& run, const Settings& settings, int upload_status, int64_t upload_ms);

class ScriptRun : public Console, public Waiter, public SessionDriver {
public:
    // `shown_on` and `waiter` are the platform's; `program` names the
    // program in messages.
    ScriptRun(Console& shown_on, Waiter& waiter, Clock& clock, std::vector<ScriptStep> steps, std::string program);

    // 0 when the script ran to its end; exit's status; kScriptTimedOut,
    // kScriptError, or an upload's status when one stopped it.
    int status() const override { return status_; }
    bool over() const { return over_; }

    // --junit FILE: the cases written there as the run goes.
    void report_to(const std::string& path, const std::string& suite);
    // The start-up upload, as the report's first case.
    void startup_upload(const std::string& file, int status, int64_t milliseconds);
    // The run ends before its first step (the start-up upload failed).
    void end_before_start(int status) { end(status); }
    void started(const Settings& settings, int upload_status, int64_t upload_ms) override
    {
        begin_script_report(*this, settings, upload_status, upload_ms);
    }

    long read_keys(uint8_t* into, size_t most) override;
    long show(const uint8_t* bytes, size_t count) override;
    void show_answers(const uint8_t* bytes, size_t count) override { shown_on_.show_answers(bytes, count); }
    void message(const std::string& text) override { shown_on_.message(text); }
    bool messages_share_screen() const override { return shown_on_.messages_share_screen(); }
    // Messages never reach the board's stream, where an expect would find them.
    bool messages_in_board_stream() const override { return false; }
    std::string ask_line(const std::string&) override { return ""; }
    void raw(bool) override {}  // no keyboard

    Events wait(const Events& wanted, int milliseconds) override;

    void between_passes(TerminalSession& session) override;

    // What a step may do (script_commands.cpp) ------------------------------
    // Matches what the board shows from here on against `pattern`, from
    // what came after the last match; met() once it is found.
    void expect(const TextPattern& pattern);
    bool met() const { return met_; }
    // The step's time: time_up() this long from now.
    void limit_step(int milliseconds);
    bool time_up() const { return clock_.now() >= deadline_; }
    // The run fails when the board shows `text` from now on: while this step
    // runs, or until the run's end.
    enum class Watching { this_step, to_the_end };
    void watch(const std::string& text, Watching how_long);
    // `bytes` go to the board as keys; sent() once the loop has read them all.
    void send(const std::string& bytes);
    bool sent() const { return keys_read_ == keys_.size(); }
    // What the board showed so far is no answer to the next expect.
    void forget_seen() { seen_.clear(); }
    // The steps end here: once what was sent is out, the run ends with `status`.
    void finish_after_sends(int status);
    // Ends the run now with `status`.
    void end(int status);
    // Ends the run with `status`, saying why after the step's place.
    void fail(TerminalSession& session, const ScriptStep& step, const std::string& why, int status);
    // "the board's last bytes: \"...\"", or that it sent nothing.
    std::string last_bytes_said() const;

private:
    void begin(const ScriptStep& step, TerminalSession& session);
    bool expecting() const;
    void check_fail_ons(TerminalSession& session);
    void drop_step_watches();
    ScriptCase* case_of(size_t step);
    void case_begins(size_t step);
    void case_ends(size_t step, ScriptCase::State state, const std::string& message);
    void write_report();
    std::string shown_said(const std::string& text) const;
    void wait_for_sends(TerminalSession& session);
    size_t line_room() const;
    void add_failed_step(size_t step);

    Console& shown_on_;
    Waiter& waiter_;
    Clock& clock_;
    std::vector<ScriptStep> steps_;
    std::string program_;
    size_t next_ = 0;
    bool started_ = false;
    bool over_ = false;
    int status_ = 0;
    int64_t deadline_ = 0;
    bool has_deadline_ = false;
    std::string keys_;       // a send's bytes
    size_t keys_read_ = 0;   // of them, read by the loop
    std::string seen_;       // shown since the last expect met, while none waits (its tail)
    std::string last_;       // the board's last bytes
    TextPattern pattern_;    // the waiting expect's, fed as the board's bytes are shown
    bool expecting_ = false; // the step under way is waiting for pattern_
    bool met_ = false;
    const OutputQueue* line_queue_ = nullptr;  // the session's, known from the first pass
    bool finishing_ = false;  // the steps are done; what was sent is still going out
    int finish_status_ = 0;
    size_t unsent_ = 0;       // what waited for the line when it last took some

    // Text looked for in everything shown from a point on: a fail-on's, an expect-not's.
    struct Watch {
        std::string text;
        std::string window;  // the tail that could begin it
        bool seen = false;
        size_t step = 0;
        Watching how_long = Watching::to_the_end;
        void look_at(const std::string& shown);
    };
    std::vector<Watch> watches_;

    std::string report_path_;
    std::string suite_;
    std::vector<ScriptCase> cases_;
    std::vector<size_t> case_for_step_;  // index into cases_, or kNoCase
    int64_t started_at_ = 0;
    bool report_failed_ = false;
    std::string failure_;  // the message of what ended the run
};

// The console and the wait a session runs on: the platform's own, or with a
// script, the script's run in their place (which drives the session too);
// the run takes the steps (a script may hold hundreds of thousands).
class ConsoleOrScript {
public:
    ConsoleOrScript(Console& console, Waiter& waiter, Clock& clock, std::vector<ScriptStep>* script,
                    const char* program)
        : console_(console), waiter_(waiter)
    {
        if (script != nullptr) {
            script_ = std::make_unique<ScriptRun>(console, waiter, clock, std::move(*script), program);
        }
    }
    Console& console() { return script_ ? static_cast<Console&>(*script_) : console_; }
    Waiter& waiter() { return script_ ? static_cast<Waiter&>(*script_) : waiter_; }
    // The script's run, or null.
    ScriptRun* script() { return script_.get(); }
    void drive(TerminalSession& session)
    {
        if (script_) {
            session.drive_by(*script_);
        }
    }

private:
    Console& console_;
    Waiter& waiter_;
    std::unique_ptr<ScriptRun> script_;
};
