#pragma once
// A session script run by the terminal loop in place of the keyboard. It is
// the session's console (keys come from the script's sends; what the board
// shows goes on to the platform's console and is matched against the
// expects), its wait (the platform's wait, with no keyboard in it and ended
// by the step's time limit) and its driver (reset, upload, exit between
// passes). Time is the session's clock, so a limit holds to the millisecond.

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

class ScriptRun : public Console, public Waiter, public SessionDriver {
public:
    // `shown_on` and `waiter` are the platform's; `program` names the
    // program in messages.
    ScriptRun(Console& shown_on, Waiter& waiter, Clock& clock, std::vector<ScriptStep> steps, std::string program);

    // 0 when the script ran to its end; exit's status; kScriptTimedOut,
    // kScriptError, or an upload's status when one stopped it.
    int status() const override { return status_; }
    bool over() const { return over_; }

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

private:
    void begin(const ScriptStep& step, TerminalSession& session);
    bool finished(const ScriptStep& step, TerminalSession& session);
    void start_expect(const ScriptStep& step);
    bool expecting() const;
    void upload(const ScriptStep& step, TerminalSession& session);
    void send_break(const ScriptStep& step, TerminalSession& session);
    void finish_after_sends(int status);
    void wait_for_sends(TerminalSession& session);
    size_t line_room() const;
    void end(int status);
    void fail(TerminalSession& session, const ScriptStep& step, const std::string& why, int status);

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
    bool met_ = false;
    const OutputQueue* line_queue_ = nullptr;  // the session's, known from the first pass
    bool finishing_ = false;  // the steps are done; what was sent is still going out
    int finish_status_ = 0;
    size_t unsent_ = 0;       // what waited for the line when it last took some
};

// The console and the wait a session runs on: the platform's own, or with a
// script, the script's run in their place (which drives the session too).
class ConsoleOrScript {
public:
    ConsoleOrScript(Console& console, Waiter& waiter, Clock& clock, const std::vector<ScriptStep>* script,
                    const char* program)
        : console_(console), waiter_(waiter)
    {
        if (script != nullptr) {
            script_ = std::make_unique<ScriptRun>(console, waiter, clock, *script, program);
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
