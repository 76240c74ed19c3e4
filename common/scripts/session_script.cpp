#include "scripts/session_script.h"

#include "views/hex_view.h"

#include "scripts/text_pattern.h"
#include "settings/input_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>

namespace {

constexpr int kMostMilliseconds = 24 * 60 * 60 * 1000;  // a day: a limit that can't overflow
constexpr int kMostExitStatus = 255;

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && is_space(text[begin])) {
        ++begin;
    }
    while (end > begin && (is_space(text[end - 1]) || text[end - 1] == '\r')) {
        --end;
    }
    return text.substr(begin, end - begin);
}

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
    const std::string before = trimmed(rest.substr(0, last_space));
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
    text = word_space == std::string::npos ? "" : trimmed(before.substr(0, word_space));
    milliseconds = static_cast<int>(limit);
    return true;
}

std::string unquoted(const std::string& written)
{
    const bool quoted = written.size() >= 2 && written.front() == '"' && written.back() == '"';
    return quoted ? written.substr(1, written.size() - 2) : written;
}

// A regular expression keeps its backslashes: the expression reads \r,
// \n and \xNN itself.
bool text_step(StepKind kind, const std::string& written, const std::string& command, ScriptStep& step,
               std::string& why)
{
    if (kind == StepKind::expect_regex) {
        step.text = unquoted(written);
    } else if (!script_text(written, step.text, why)) {
        return false;
    }
    if (step.text.empty() && kind != StepKind::say) {
        why = command + " wants a text";
        return false;
    }
    if (kind == StepKind::expect_regex) {
        TextPattern check;
        std::string problem;
        if (!TextPattern::compile(step.text, check, problem)) {
            why = "expect-re: not a regular expression: " + problem;
            return false;
        }
    }
    return true;
}

bool parse_command(const std::string& command, const std::string& rest, ScriptStep& step, std::string& why)
{
    static const struct {
        const char* word;
        StepKind kind;
    } kCommands[] = {
        {"expect", StepKind::expect}, {"expect-re", StepKind::expect_regex}, {"send", StepKind::send},
        {"expect-not", StepKind::expect_not}, {"fail-on", StepKind::fail_on},
        {"sleep", StepKind::sleep},   {"reset", StepKind::reset},            {"upload", StepKind::upload},
        {"break", StepKind::line_break}, {"say", StepKind::say},             {"exit", StepKind::exit},
    };
    const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&command](const auto& row) { return command == row.word; });
    if (found == std::end(kCommands)) {
        why = "unknown command \"" + command + "\"";
        return false;
    }
    step.kind = found->kind;
    switch (step.kind) {
    case StepKind::expect:
    case StepKind::expect_regex:
    case StepKind::expect_not: {
        std::string text;
        return split_within(rest, text, step.milliseconds, why) && text_step(step.kind, text, command, step, why);
    }
    case StepKind::send:
    case StepKind::fail_on:
    case StepKind::say: return text_step(step.kind, rest, command, step, why);
    case StepKind::sleep: {
        const long milliseconds = whole_number(rest);
        if (milliseconds < 0 || milliseconds > kMostMilliseconds) {
            why = "sleep wants milliseconds, not \"" + rest + "\"";
            return false;
        }
        step.milliseconds = static_cast<int>(milliseconds);
        return true;
    }
    case StepKind::exit: {
        const long status = whole_number(rest);
        if (status < 0 || status > kMostExitStatus) {
            why = "exit wants a status from 0 to 255, not \"" + rest + "\"";
            return false;
        }
        step.status = static_cast<int>(status);
        return true;
    }
    case StepKind::upload:
        step.text = rest;
        if (rest.empty()) {
            why = "upload wants a file";
        }
        return !rest.empty();
    case StepKind::line_break:
    case StepKind::reset:
        if (!rest.empty()) {
            why = command + " takes nothing after it";
        }
        return rest.empty();
    }
    return false;
}

// A script from a regular file or standard input, never more than the
// limit: a FIFO or a device could wait for ever or never end.
InputText read_script_text(const std::string& path)
{
    return path == "-" ? read_input_stream(std::cin) : read_input_file(path);
}

}  // namespace

bool script_text(const std::string& written, std::string& bytes, std::string& why)
{
    const std::string text = unquoted(written);
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        const char escaped = i + 1 < text.size() ? text[++i] : '\0';
        switch (escaped) {
        case 'r': bytes += '\r'; break;
        case 'n': bytes += '\n'; break;
        case 't': bytes += '\t'; break;
        case '\\': bytes += '\\'; break;
        case '"': bytes += '"'; break;
        case 'x': {
            const int high = i + 1 < text.size() ? hex_digit_value(static_cast<unsigned char>(text[i + 1])) : -1;
            const int low = i + 2 < text.size() ? hex_digit_value(static_cast<unsigned char>(text[i + 2])) : -1;
            if (high < 0 || low < 0) {
                why = "\\x wants two hex digits";
                return false;
            }
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            why = escaped == '\0' ? "a \\ ends the text" : std::string("unknown escape \\") + escaped;
            return false;
        }
    }
    return true;
}

bool parse_script_line(const std::string& line, const std::string& where, std::vector<ScriptStep>& steps,
                       std::string& why)
{
    const std::string text = trimmed(line);
    if (text.empty() || text[0] == '#') {
        return true;
    }
    const size_t space = text.find_first_of(" \t");
    const std::string command = text.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : trimmed(text.substr(space));
    ScriptStep step{StepKind::say, "", 0, 0, where};
    if (!parse_command(command, rest, step, why)) {
        return false;
    }
    steps.push_back(step);
    return true;
}

std::vector<ScriptStep> parse_script(const std::string& text, const std::string& name, std::vector<std::string>& errors)
{
    std::vector<ScriptStep> steps;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string where = name + ":" + std::to_string(number);
        std::string why;
        if (!parse_script_line(line, where, steps, why)) {
            errors.push_back(where + ": " + why);
        }
    }
    return steps;
}

std::vector<ScriptStep> script_from_words(const std::vector<ScriptWord>& words, std::vector<std::string>& errors)
{
    static const char* const kWordNames[] = {"--script", "--expect", "--send"};
    std::vector<ScriptStep> steps;
    for (const ScriptWord& word : words) {
        const std::string name = kWordNames[static_cast<int>(word.kind)];
        if (!word.has_value) {
            errors.push_back(name + " needs a value");
            continue;
        }
        if (word.kind == ScriptWordKind::file) {
            const std::string shown = word.value == "-" ? "standard input" : word.value;
            const InputText input = read_script_text(word.value);
            if (input.result != InputText::Result::kRead) {
                errors.push_back(shown + ": can't read the script: " + input.why);
                continue;
            }
            std::vector<ScriptStep> more = parse_script(input.text, shown, errors);
            steps.insert(steps.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            continue;
        }
        const std::string where = name + " \"" + word.value + "\"";
        std::string why;
        const std::string command = word.kind == ScriptWordKind::expect ? "expect " : "send ";
        if (!parse_script_line(command + word.value, where, steps, why)) {
            errors.push_back(where + ": " + why);
        }
    }
    return steps;
}

std::string shown_as_script_text(const std::string& bytes)
{
    std::string shown;
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\\' || c == '"') {
            shown += std::string("\\") + c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}
