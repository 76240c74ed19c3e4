#include "scripts/script_commands.h"

#include "scripts/script_run.h"
#include "scripts/session_script.h"
#include "scripts/text_pattern.h"
#include "terminal/line_steps.h"
#include "terminal/session_commands.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr int kMostMilliseconds = 24 * 60 * 60 * 1000;  // a day: a limit that can't overflow
constexpr int kMostExitStatus = 255;

// How the rest of a line reads ----------------------------------------------

// A whole number of at most 9 digits; -1 when `text` is not one.
long whole_number(const std::string& text)
{
    if (text.empty() || text.size() > 9) {
        return -1;
    }
    long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// "5", "0.25", "2.5": seconds as milliseconds; -1 when not a time.
long seconds_as_milliseconds(const std::string& text)
{
    const size_t dot = text.find('.');
    const long whole = whole_number(dot == std::string::npos ? text : text.substr(0, dot));
    if (whole < 0 || whole > kMostMilliseconds / 1000) {
        return -1;
    }
    long fraction = 0;
    if (dot != std::string::npos) {
        const std::string digits = text.substr(dot + 1);
        if (digits.empty() || digits.size() > 3 || whole_number(digits) < 0) {
            return -1;
        }
        fraction = whole_number(digits);
        for (size_t i = digits.size(); i < 3; ++i) {
            fraction *= 10;
        }
    }
    return whole * 1000 + fraction;
}

// "TEXT within 5": the text and the limit; the limit is the default when
// the line does not end in "within N".
bool split_within(const std::string& rest, std::string& text, int& milliseconds, std::string& why)
{
    text = rest;
    milliseconds = kDefaultExpectMilliseconds;
    const size_t last_space = rest.find_last_of(" \t");
    // A quoted text ends the line unless a limit follows its closing quote.
    if (last_space == std::string::npos || rest.back() == '"') {
        return true;
    }
    const std::string before = trimmed_script_line(rest.substr(0, last_space));
    const size_t word_space = before.find_last_of(" \t");
    const std::string word = word_space == std::string::npos ? before : before.substr(word_space + 1);
    if (word != "within") {
        return true;
    }
    const long limit = seconds_as_milliseconds(rest.substr(last_space + 1));
    if (limit < 0) {
        why = "\"within\" wants seconds (5, 0.5), not \"" + rest.substr(last_space + 1) + "\"";
        return false;
    }
    text = word_space == std::string::npos ? "" : trimmed_script_line(before.substr(0, word_space));
    milliseconds = static_cast<int>(limit);
    return true;
}

// TEXT with its escapes made bytes; none is an error.
bool read_text(const std::string& rest, ScriptStep& step, std::string& why)
{
    if (!script_text(rest, step.text, why)) {
        return false;
    }
    if (step.text.empty()) {
        why = std::string(step.command->word) + " wants a text";
        return false;
    }
    return true;
}

bool read_text_or_none(const std::string& rest, ScriptStep& step, std::string& why)
{
    return script_text(rest, step.text, why);
}

bool read_text_within(const std::string& rest, ScriptStep& step, std::string& why)
{
    std::string text;
    return split_within(rest, text, step.milliseconds, why) && read_text(text, step, why);
}

// A regular expression keeps its backslashes: the expression reads \r,
// \n and \xNN itself. It is compiled here, so that a bad one is a script
// error before the run.
bool read_pattern_within(const std::string& rest, ScriptStep& step, std::string& why)
{
    std::string text;
    if (!split_within(rest, text, step.milliseconds, why)) {
        return false;
    }
    step.text = script_unquoted(text);
    if (step.text.empty()) {
        why = std::string(step.command->word) + " wants a text";
        return false;
    }
    TextPattern check;
    std::string problem;
    if (!TextPattern::compile(step.text, check, problem)) {
        why = "expect-re: not a regular expression: " + problem;
        return false;
    }
    return true;
}

bool read_milliseconds(const std::string& rest, ScriptStep& step, std::string& why)
{
    const long milliseconds = whole_number(rest);
    if (milliseconds < 0 || milliseconds > kMostMilliseconds) {
        why = std::string(step.command->word) + " wants milliseconds, not \"" + rest + "\"";
        return false;
    }
    step.milliseconds = static_cast<int>(milliseconds);
    return true;
}

bool read_status(const std::string& rest, ScriptStep& step, std::string& why)
{
    const long status = whole_number(rest);
    if (status < 0 || status > kMostExitStatus) {
        why = std::string(step.command->word) + " wants a status from 0 to 255, not \"" + rest + "\"";
        return false;
    }
    step.status = static_cast<int>(status);
    return true;
}

bool read_file(const std::string& rest, ScriptStep& step, std::string& why)
{
    step.text = rest;
    if (rest.empty()) {
        why = std::string(step.command->word) + " wants a file";
    }
    return !rest.empty();
}

bool read_nothing(const std::string& rest, ScriptStep& step, std::string& why)
{
    if (!rest.empty()) {
        why = std::string(step.command->word) + " takes nothing after it";
    }
    return rest.empty();
}

// What the commands do ---------------------------------------------------------

void begin_expect(ScriptRun& run, const ScriptStep& step, TerminalSession&)
{
    run.expect(TextPattern::plain(step.text));
    run.limit_step(step.milliseconds);
}

// The pattern was checked when the script was read.
void begin_expect_pattern(ScriptRun& run, const ScriptStep& step, TerminalSession&)
{
    TextPattern pattern;
    std::string why;
    TextPattern::compile(step.text, pattern, why);
    run.expect(pattern);
    run.limit_step(step.milliseconds);
}

bool expect_done(ScriptRun& run, const ScriptStep& step, TerminalSession& session)
{
    if (run.met()) {
        return true;
    }
    if (run.time_up()) {
        // built in steps: gcc 12 warns of an overlap in "..." + std::string&&
        std::string why("\"");
        why += shown_as_script_text(step.text);
        why += "\" not seen within " + seconds_text(step.milliseconds) + " s; ";
        why += run.last_bytes_said();
        run.fail(session, step, why, kScriptTimedOut);
    }
    return false;
}

// Done when its time is up without the text; the text shown fails the run.
void begin_expect_not(ScriptRun& run, const ScriptStep& step, TerminalSession&)
{
    run.watch(step.text, ScriptRun::Watching::this_step);
    run.limit_step(step.milliseconds);
}

void begin_fail_on(ScriptRun& run, const ScriptStep& step, TerminalSession&)
{
    run.watch(step.text, ScriptRun::Watching::to_the_end);
}

void begin_send(ScriptRun& run, const ScriptStep& step, TerminalSession&) { run.send(step.text); }

bool send_done(ScriptRun& run, const ScriptStep&, TerminalSession&) { return run.sent(); }

void begin_sleep(ScriptRun& run, const ScriptStep& step, TerminalSession&) { run.limit_step(step.milliseconds); }

bool time_up(ScriptRun& run, const ScriptStep&, TerminalSession&) { return run.time_up(); }

// What the board said in its earlier life is no answer to a later expect.
void begin_reset(ScriptRun& run, const ScriptStep&, TerminalSession& session)
{
    reset_board(session);
    run.forget_seen();
    run.limit_step(kBoardSettleMilliseconds);
}

// What the board sent before is not an answer, nor the rest of a file
// request it was making; the upload's own answers are not what a later
// expect looks for.
void begin_upload(ScriptRun& run, const ScriptStep& step, TerminalSession& session)
{
    session.pipeline().drop_request();
    session.discard_pending();
    const TerminalSession::Upload upload = session.upload_hex(step.text.c_str());
    run.forget_seen();
    if (!upload.opened) {
        run.end(exit_status(UploadOutcome::kFileUnreadable));
    } else if (upload.result.outcome != UploadOutcome::kAccepted) {
        run.end(exit_status(upload.result.outcome));
    }
}

// Said as the command key's break says it; a port that can't send one
// (a pty, a network line) ends the script: what follows would test nothing.
void begin_break(ScriptRun& run, const ScriptStep& step, TerminalSession& session)
{
    Port& port = session.line_port();
    const CommandWords& words = session.rules().commands;
    if (port.send_break()) {
        session.show_message_line(std::string(words.prefix) + words.break_sent + "\n");
    } else {
        run.fail(session, step, with_name(words.break_failed, port.name()), kScriptError);
    }
}

void begin_say(ScriptRun&, const ScriptStep& step, TerminalSession& session)
{
    session.show_message_line(step.text + "\n");
}

void begin_exit(ScriptRun& run, const ScriptStep& step, TerminalSession&) { run.finish_after_sends(step.status); }

}  // namespace

// The commands, as a script writes them:
//
//   expect TEXT [within SECONDS]      wait until the board has shown TEXT
//   expect-re REGEX [within SECONDS]  the same for a regular expression (text_pattern.h)
//   send TEXT                         TEXT to the board, as keys
//   expect-not TEXT [within SECONDS]  fail when the board shows TEXT before the time is up
//   fail-on TEXT                      from here on, fail whenever the board shows TEXT
//   sleep MS                          let the session run MS milliseconds
//   reset                             the reset pulse, then kBoardSettleMilliseconds for the board
//   upload FILE                       a HEX upload, as at start-up
//   break                             a break on the line (a port that can't: a script error)
//   say TEXT                          TEXT on standard error
//   exit N                            end here with status N
const std::vector<ScriptCommand>& script_commands()
{
    static const std::vector<ScriptCommand> commands{
        {.word = "expect", .read = read_text_within, .begin = begin_expect, .done = expect_done, .is_case = true},
        {.word = "expect-re", .read = read_pattern_within, .begin = begin_expect_pattern, .done = expect_done,
         .is_case = true},
        {.word = "send", .read = read_text, .begin = begin_send, .done = send_done, .sends = true,
         .case_text = CaseText::start},
        {.word = "expect-not", .read = read_text_within, .begin = begin_expect_not, .done = time_up, .is_case = true},
        {.word = "fail-on", .read = read_text, .begin = begin_fail_on, .is_case = true, .watches_on = true},
        {.word = "sleep", .read = read_milliseconds, .begin = begin_sleep, .done = time_up},
        {.word = "reset", .read = read_nothing, .begin = begin_reset, .done = time_up, .needs_line = true},
        {.word = "upload", .read = read_file, .begin = begin_upload, .is_case = true, .needs_line = true,
         .case_text = CaseText::as_written},
        {.word = "break", .read = read_nothing, .begin = begin_break},
        {.word = "say", .read = read_text_or_none, .begin = begin_say},
        {.word = "exit", .read = read_status, .begin = begin_exit},
    };
    return commands;
}

const ScriptCommand* script_command(const std::string& word)
{
    const std::vector<ScriptCommand>& commands = script_commands();
    const auto found = std::find_if(commands.begin(), commands.end(),
                                    [&word](const ScriptCommand& command) { return word == command.word; });
    return found == commands.end() ? nullptr : &*found;
}
