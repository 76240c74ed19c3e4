#include "scripts/script_run.h"

#include "scripts/script_commands.h"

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

constexpr size_t kNoCase = static_cast<size_t>(-1);

bool is_case(const ScriptStep& step) { return step.command->is_case; }

std::string case_name(const ScriptStep& step)
{
    const std::string word = step.command->word;
    if (step.command->case_text == CaseText::as_written || step.text.empty()) {
        return step.text.empty() ? word : word + " " + step.text;
    }
    // A send may be kilobytes: its name is its start.
    constexpr size_t kMostShown = 60;
    const std::string shown = shown_as_script_text(step.text);
    const bool cut = step.command->case_text == CaseText::start && shown.size() > kMostShown;
    return word + " \"" + (cut ? shown.substr(0, kMostShown) + "..." : shown) + "\"";
}

}  // namespace

std::string seconds_text(int milliseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", milliseconds / 1000.0);
    return text;
}

void ScriptRun::Watch::look_at(const std::string& shown)
{
    if (seen || text.empty()) {
        return;
    }
    window += shown;
    seen = window.find(text) != std::string::npos;
    keep_tail(window, text.size() - 1);
}

ScriptRun::ScriptRun(Console& shown_on, Waiter& waiter, Clock& clock, std::vector<ScriptStep> steps,
                     std::string program)
    : shown_on_(shown_on), waiter_(waiter), clock_(clock), steps_(std::move(steps)), program_(std::move(program))
{
    started_at_ = clock_.now();
    for (const ScriptStep& step : steps_) {
        case_for_step_.push_back(is_case(step) ? cases_.size() : kNoCase);
        if (is_case(step)) {
            ScriptCase one;
            one.name = case_name(step);
            one.where = step.where;
            cases_.push_back(one);
        }
    }
}

void ScriptRun::report_to(const std::string& path, const std::string& suite)
{
    report_path_ = path;
    suite_ = suite;
    write_report();
}

void ScriptRun::startup_upload(const std::string& file, int status, int64_t milliseconds)
{
    ScriptCase upload;
    upload.name = "upload " + file;
    upload.where = script_place("start-up");
    upload.state = status == 0 ? ScriptCase::State::passed : ScriptCase::State::failed;
    upload.milliseconds = milliseconds;
    upload.message = status == 0 ? "" : "the upload ended with status " + std::to_string(status);
    cases_.insert(cases_.begin(), upload);
    for (size_t& index : case_for_step_) {
        index = index == kNoCase ? kNoCase : index + 1;
    }
    write_report();
}

ScriptCase* ScriptRun::case_of(size_t step)
{
    return step < case_for_step_.size() && case_for_step_[step] != kNoCase ? &cases_[case_for_step_[step]] : nullptr;
}

void ScriptRun::case_begins(size_t step)
{
    if (ScriptCase* one = case_of(step)) {
        one->state = ScriptCase::State::running;
        one->started_at = clock_.now();
        write_report();
    }
}

void ScriptRun::case_ends(size_t step, ScriptCase::State state, const std::string& message)
{
    ScriptCase* one = case_of(step);
    if (one == nullptr || (one->state != ScriptCase::State::running && state != ScriptCase::State::failed)) {
        return;
    }
    one->state = state;
    one->milliseconds = clock_.now() - one->started_at;
    one->message = message;
    one->details = state == ScriptCase::State::failed ? last_bytes_said() : "";
    write_report();
}

// A file that can't be written is said once; the run goes on.
void ScriptRun::write_report()
{
    if (report_path_.empty() || report_failed_) {
        return;
    }
    if (!write_report_file(report_path_, junit_xml(suite_, cases_, clock_.now() - started_at_))) {
        report_failed_ = true;
        message(program_ + ": can't write the JUnit file \"" + report_path_ + "\"\n");
    }
}

std::string ScriptRun::last_bytes_said() const
{
    return last_.empty() ? "the board sent nothing" : "the board's last bytes: \"" + shown_as_script_text(last_) + "\"";
}


long ScriptRun::read_keys(uint8_t* into, size_t most)
{
    if (over_) {
        return kEnded;
    }
    const size_t count = std::min({most, keys_.size() - keys_read_, line_room()});
    std::memcpy(into, keys_.data() + keys_read_, count);
    keys_read_ += count;
    return static_cast<long>(count);
}

long ScriptRun::show(const uint8_t* bytes, size_t count)
{
    const long shown = shown_on_.show(bytes, count);
    if (shown <= 0) {
        return shown;
    }
    const char* text = reinterpret_cast<const char*>(bytes);
    const size_t length = static_cast<size_t>(shown);
    last_.append(text, length);
    keep_tail(last_, kScriptLastBytes);
    const std::string piece(text, length);
    for (Watch& watch : watches_) {
        watch.look_at(piece);
    }
    size_t taken = 0;
    if (expecting()) {
        taken = pattern_.feed(bytes, length);
        if (taken == TextPattern::kNotYet) {
            return shown;
        }
        met_ = true;
    }
    seen_.append(text + taken, length - taken);
    keep_tail(seen_, kScriptSeenBytes);
    return shown;
}

// Keys are ready while a send has bytes, and once the script is over (the
// console has gone, and the loop ends); a step not begun yet wakes the loop
// at once; otherwise the step's limit ends the wait. Only the loop asks for
// keys: an upload's wait for an answer is the platform's, untouched.
Events ScriptRun::wait(const Events& wanted, int milliseconds)
{
    if (!wanted.keys) {
        return waiter_.wait(wanted, milliseconds);
    }
    Events platform_wanted = wanted;
    platform_wanted.keys = false;
    const bool keys = (over_ || (keys_read_ < keys_.size() && line_room() > 0));
    int limit = milliseconds;
    if (keys || (!over_ && !started_ && !finishing_)) {
        limit = 0;
    } else if (has_deadline_) {
        const int until = milliseconds_until(deadline_, clock_.now());
        limit = milliseconds < 0 ? until : std::min(milliseconds, until);
    }
    if (finishing_ && !over_) {
        // the driver's own queue sends no word when it is empty
        limit = limit < 0 ? kScriptSendsPollMilliseconds : std::min(limit, kScriptSendsPollMilliseconds);
    }
    Events found = waiter_.wait(platform_wanted, limit);
    found.keys = keys;
    return found;
}

// "\"TEXT\" shown; the board's last bytes: ..."; built in steps: gcc 12
// warns of an overlap in "..." + std::string&&.
std::string ScriptRun::shown_said(const std::string& text) const
{
    std::string why("\"");
    why += shown_as_script_text(text);
    why += "\" shown; ";
    why += last_bytes_said();
    return why;
}

void ScriptRun::check_fail_ons(TerminalSession& session)
{
    for (const Watch& watch : watches_) {
        if (watch.seen && !over_) {
            const std::string why = shown_said(watch.text);
            case_ends(watch.step, ScriptCase::State::failed, why);
            fail(session, steps_[watch.step], why, kScriptTimedOut);
        }
    }
}

void ScriptRun::between_passes(TerminalSession& session)
{
    line_queue_ = &session.line_output();
    check_fail_ons(session);
    while (!over_) {
        if (finishing_) {
            wait_for_sends(session);
            return;
        }
        if (next_ == steps_.size()) {
            finish_after_sends(0);
            continue;
        }
        const ScriptStep& step = steps_[next_];
        if (!started_) {
            started_ = true;
            case_begins(next_);
            begin(step, session);
        }
        if (over_ || (step.command->done != nullptr && !step.command->done(*this, step, session))) {
            return;
        }
        if (!step.command->watches_on) {
            case_ends(next_, ScriptCase::State::passed, "");
        }
        drop_step_watches();
        ++next_;
        started_ = false;
        has_deadline_ = false;
        expecting_ = false;
    }
}

void ScriptRun::begin(const ScriptStep& step, TerminalSession& session)
{
    if (step.command->needs_line && !session.line_port().is_open()) {
        fail(session, step, "the line is gone", 1);
        return;
    }
    step.command->begin(*this, step, session);
}

void ScriptRun::limit_step(int milliseconds)
{
    deadline_ = clock_.now() + milliseconds;
    has_deadline_ = true;
}

void ScriptRun::watch(const std::string& text, Watching how_long)
{
    watches_.push_back(Watch{text, "", false, next_, how_long});
}

void ScriptRun::drop_step_watches()
{
    watches_.erase(std::remove_if(watches_.begin(), watches_.end(),
                                  [](const Watch& watch) { return watch.how_long == Watching::this_step; }),
                   watches_.end());
}

void ScriptRun::send(const std::string& bytes)
{
    keys_ = bytes;
    keys_read_ = 0;
}

// What is matched is taken: the next expect looks only at what came after it.
void ScriptRun::expect(const TextPattern& pattern)
{
    pattern_ = pattern;
    pattern_.restart();
    expecting_ = true;
    met_ = false;
    const size_t taken = pattern_.feed(reinterpret_cast<const uint8_t*>(seen_.data()), seen_.size());
    met_ = taken != TextPattern::kNotYet;
    seen_.erase(0, met_ ? taken : seen_.size());
}

bool ScriptRun::expecting() const { return expecting_ && !over_ && started_ && !met_ && next_ < steps_.size(); }

// Keys are read from a send only while the line's queue has room for them.
size_t ScriptRun::line_room() const { return line_queue_ == nullptr ? 0 : line_queue_->room(); }

void ScriptRun::finish_after_sends(int status)
{
    finishing_ = true;
    finish_status_ = status;
    unsent_ = static_cast<size_t>(-1);
}

// The end is taken once the line's queue and the driver's are empty (a
// line gone takes nothing more); a line that takes none of it for a while
// fails the script, which would otherwise pass with the board never told.
void ScriptRun::wait_for_sends(TerminalSession& session)
{
    Port& port = session.line_port();
    const size_t waiting = session.line_output().pending();
    if (!port.is_open() || (waiting == 0 && port.output_sent())) {
        end(finish_status_);
        return;
    }
    if (waiting < unsent_) {
        unsent_ = waiting;
        deadline_ = clock_.now() + kScriptSendsStuckMilliseconds;
        has_deadline_ = true;
    } else if (clock_.now() >= deadline_) {
        failure_ = "the line took none of the last " + std::to_string(waiting) + " bytes sent within " +
                   seconds_text(kScriptSendsStuckMilliseconds) + " s";
        end(kScriptTimedOut);
        session.show_message_line(program_ + ": " + failure_ + "\n");
    }
}

// The step under way passes with status 0 (an exit) and fails otherwise; the
// fail-ons that were watching pass; the steps not reached are skipped.
void ScriptRun::end(int status)
{
    if (over_) {
        return;
    }
    over_ = true;
    status_ = status;
    size_t failed_elsewhere = kNoCase;
    if (started_ && next_ < steps_.size() && !steps_[next_].command->watches_on) {
        std::string why = failure_;
        if (why.empty()) {
            why = "the run ended with status ";
            why += std::to_string(status);
        }
        if (case_of(next_) != nullptr) {
            case_ends(next_, status == 0 ? ScriptCase::State::passed : ScriptCase::State::failed, why);
        } else if (!failure_.empty()) {
            failed_elsewhere = next_;
        }
    } else if (!failure_.empty() && next_ >= steps_.size()) {
        failed_elsewhere = next_;  // the sends at the end
    }
    for (const Watch& watch : watches_) {
        const ScriptCase* one = case_of(watch.step);
        if (one != nullptr && one->state == ScriptCase::State::running) {
            case_ends(watch.step, ScriptCase::State::passed, "");
        }
    }
    for (ScriptCase& one : cases_) {
        one.state = one.state == ScriptCase::State::pending ? ScriptCase::State::skipped : one.state;
    }
    const bool case_failed = std::any_of(cases_.begin(), cases_.end(), [](const ScriptCase& one) {
        return one.state == ScriptCase::State::failed;
    });
    if (failed_elsewhere != kNoCase && !case_failed) {
        add_failed_step(failed_elsewhere);
    }
    write_report();
}

// A failure at a step that is no case (a break, a send, the sends at the
// script's end) is a case of its own: else the report reads as passed.
void ScriptRun::add_failed_step(size_t step)
{
    // The sends at the end are the last send's.
    const ScriptStep* named = step < steps_.size() ? &steps_[step] : nullptr;
    for (size_t back = steps_.size(); named == nullptr && back > 0; --back) {
        named = steps_[back - 1].command->sends ? &steps_[back - 1] : nullptr;
    }
    ScriptCase one;
    one.name = named != nullptr ? case_name(*named) : "send";
    one.where = named != nullptr ? named->where : script_place(suite_);
    one.state = ScriptCase::State::failed;
    one.message = failure_;
    one.details = last_bytes_said();
    size_t at = cases_.size();
    for (size_t later = step; later < case_for_step_.size(); ++later) {
        if (case_for_step_[later] != kNoCase) {
            at = case_for_step_[later];
            break;
        }
    }
    cases_.insert(cases_.begin() + static_cast<std::ptrdiff_t>(at), one);
}

void ScriptRun::fail(TerminalSession& session, const ScriptStep& step, const std::string& why, int status)
{
    failure_ = why;
    end(status);
    session.show_message_line(program_ + ": " + step.where.text() + ": " + why + "\n");
}

void begin_script_report(ScriptRun& run, const Settings& settings, int upload_status, int64_t upload_ms)
{
    const std::string path = settings.value(Named::junit);
    if (path.empty()) {
        return;
    }
    std::string suite;
    for (const ScriptWord& word : settings.script) {
        suite += word.kind == ScriptWordKind::file ? (suite.empty() ? "" : " ") + word.value : "";
    }
    run.report_to(path, suite.empty() ? "session script" : suite);
    if (upload_ms >= 0) {
        run.startup_upload(settings.upload_file, upload_status, upload_ms);
        if (upload_status != 0) {
            run.end_before_start(upload_status);
        }
    }
}
