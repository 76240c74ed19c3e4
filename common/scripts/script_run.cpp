#include "scripts/script_run.h"

#include "terminal/session_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

void keep_tail(std::string& text, size_t most)
{
    if (text.size() > most) {
        text.erase(0, text.size() - most);
    }
}

std::string seconds_text(int milliseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", milliseconds / 1000.0);
    return text;
}

}  // namespace

ScriptRun::ScriptRun(Console& shown_on, Waiter& waiter, Clock& clock, std::vector<ScriptStep> steps,
                     std::string program)
    : shown_on_(shown_on), waiter_(waiter), clock_(clock), steps_(std::move(steps)), program_(std::move(program))
{
}

long ScriptRun::read_keys(uint8_t* into, size_t most)
{
    if (over_) {
        return kEnded;
    }
    const size_t count = std::min(most, keys_.size());
    std::memcpy(into, keys_.data(), count);
    keys_.erase(0, count);
    return static_cast<long>(count);
}

long ScriptRun::show(const uint8_t* bytes, size_t count)
{
    const long shown = shown_on_.show(bytes, count);
    if (shown > 0) {
        const char* text = reinterpret_cast<const char*>(bytes);
        seen_.append(text, static_cast<size_t>(shown));
        keep_tail(seen_, kScriptSeenBytes);
        last_.append(text, static_cast<size_t>(shown));
        keep_tail(last_, kScriptLastBytes);
        seen_grew_ = true;
    }
    return shown;
}

// Keys are ready while a send has bytes, and once the script is over (the
// console has gone, and the loop ends); a step not begun yet wakes the loop
// at once; otherwise the step's limit ends the wait.
Events ScriptRun::wait(const Events& wanted, int milliseconds)
{
    Events platform_wanted = wanted;
    platform_wanted.keys = false;
    const bool keys = wanted.keys && (over_ || !keys_.empty());
    int limit = milliseconds;
    if (keys || (!over_ && !started_)) {
        limit = 0;
    } else if (has_deadline_) {
        const int until = milliseconds_until(deadline_, clock_.now());
        limit = milliseconds < 0 ? until : std::min(milliseconds, until);
    }
    Events found = waiter_.wait(platform_wanted, limit);
    found.keys = keys;
    return found;
}

void ScriptRun::between_passes(TerminalSession& session)
{
    while (!over_) {
        if (next_ == steps_.size()) {
            end(0);
            return;
        }
        const ScriptStep& step = steps_[next_];
        if (!started_) {
            started_ = true;
            begin(step, session);
        }
        if (over_ || !finished(step, session)) {
            return;
        }
        ++next_;
        started_ = false;
        has_deadline_ = false;
    }
}

void ScriptRun::begin(const ScriptStep& step, TerminalSession& session)
{
    const bool needs_line = step.kind == StepKind::reset || step.kind == StepKind::upload;
    if (needs_line && !session.line_port().is_open()) {
        fail(session, step, "the line is gone", 1);
        return;
    }
    switch (step.kind) {
    case StepKind::expect:
    case StepKind::expect_regex:
        if (step.kind == StepKind::expect_regex) {
            pattern_ = std::regex(step.text, std::regex::ECMAScript);
        }
        deadline_ = clock_.now() + step.milliseconds;
        has_deadline_ = true;
        seen_grew_ = true;
        break;
    case StepKind::send: keys_ = step.text; break;
    case StepKind::sleep:
        deadline_ = clock_.now() + step.milliseconds;
        has_deadline_ = true;
        break;
    case StepKind::reset:
        reset_board(session);
        seen_.clear();  // the board's earlier life
        deadline_ = clock_.now() + kScriptSettleMilliseconds;
        has_deadline_ = true;
        break;
    case StepKind::upload: upload(step, session); break;
    case StepKind::line_break: send_break(step, session); break;
    case StepKind::say: session.show_message_line(step.text + "\n"); break;
    case StepKind::exit: end(step.status); break;
    }
}

bool ScriptRun::finished(const ScriptStep& step, TerminalSession& session)
{
    switch (step.kind) {
    case StepKind::expect:
    case StepKind::expect_regex:
        if (expect_met(step)) {
            return true;
        }
        if (!over_ && clock_.now() >= deadline_) {
            const std::string last = last_.empty() ? "the board sent nothing"
                                                   : "the board's last bytes: \"" + shown_as_script_text(last_) + "\"";
            fail(session, step,
                 "\"" + shown_as_script_text(step.text) + "\" not seen within " + seconds_text(step.milliseconds) +
                     " s; " + last,
                 kScriptTimedOut);
        }
        return false;
    case StepKind::send: return keys_.empty();
    case StepKind::sleep:
    case StepKind::reset: return clock_.now() >= deadline_;
    default: return true;
    }
}

// What is matched is taken: the next expect looks only at what came after it.
bool ScriptRun::expect_met(const ScriptStep& step)
{
    if (!seen_grew_) {
        return false;
    }
    seen_grew_ = false;
    if (step.kind == StepKind::expect) {
        const size_t at = seen_.find(step.text);
        if (at == std::string::npos) {
            return false;
        }
        seen_.erase(0, at + step.text.size());
        return true;
    }
    std::smatch match;
    try {
        if (!std::regex_search(seen_, match, pattern_)) {
            return false;
        }
    } catch (const std::regex_error& error) {
        end(kScriptError);
        message(program_ + ": " + step.where + ": expect-re: " + error.what() + "\n");
        return false;
    }
    seen_.erase(0, static_cast<size_t>(match.position(0) + match.length(0)));
    return true;
}

// What the board sent before is not an answer, nor the rest of a file
// request it was making; the upload's own answers are not what a later
// expect looks for.
void ScriptRun::upload(const ScriptStep& step, TerminalSession& session)
{
    session.pipeline().drop_request();
    session.discard_pending();
    const TerminalSession::Upload upload = session.upload_hex(step.text.c_str());
    seen_.clear();
    if (!upload.opened) {
        end(exit_status(UploadOutcome::kFileUnreadable));
    } else if (upload.result.outcome != UploadOutcome::kAccepted) {
        end(exit_status(upload.result.outcome));
    }
}

// Said as the command key's break says it; a port that can't send one
// (a pty, a network line) ends the script: what follows would test nothing.
void ScriptRun::send_break(const ScriptStep& step, TerminalSession& session)
{
    Port& port = session.line_port();
    const CommandWords& words = session.rules().commands;
    if (port.send_break()) {
        session.show_message_line(std::string(words.prefix) + words.break_sent + "\n");
    } else {
        fail(session, step, with_name(words.break_failed, port.name()), kScriptError);
    }
}

void ScriptRun::end(int status)
{
    over_ = true;
    status_ = status;
}

void ScriptRun::fail(TerminalSession& session, const ScriptStep& step, const std::string& why, int status)
{
    end(status);
    session.show_message_line(program_ + ": " + step.where + ": " + why + "\n");
}
