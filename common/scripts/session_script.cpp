#include "scripts/session_script.h"

#include "views/hex_view.h"

#include "scripts/script_commands.h"
#include "settings/input_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

// A script from a regular file or standard input, never more than the
// limit: a FIFO or a device could wait for ever or never end.
InputText read_script_text(const std::string& path)
{
    return path == "-" ? read_input_stream(std::cin) : read_input_file(path);
}

}  // namespace

std::string trimmed_script_line(const std::string& text)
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

std::string script_unquoted(const std::string& written)
{
    const bool quoted = written.size() >= 2 && written.front() == '"' && written.back() == '"';
    return quoted ? written.substr(1, written.size() - 2) : written;
}

bool script_text(const std::string& written, std::string& bytes, std::string& why)
{
    const std::string text = script_unquoted(written);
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

bool parse_script_line(const std::string& line, const ScriptPlace& where, std::vector<ScriptStep>& steps,
                       std::string& why)
{
    const std::string text = trimmed_script_line(line);
    if (text.empty() || text[0] == '#') {
        return true;
    }
    const size_t space = text.find_first_of(" \t");
    const std::string word = text.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : trimmed_script_line(text.substr(space));
    ScriptStep step{script_command(word), "", 0, 0, where};
    if (step.command == nullptr) {
        why = "unknown command \"" + word + "\"";
        return false;
    }
    if (!step.command->read(rest, step, why)) {
        return false;
    }
    steps.push_back(step);
    return true;
}

std::vector<ScriptStep> parse_script(const std::string& text, const std::string& name, std::vector<std::string>& errors)
{
    std::vector<ScriptStep> steps;
    // A step a line at most: the vector made once, never grown twice over.
    steps.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    const auto shared_name = std::make_shared<const std::string>(name);
    size_t begin = 0;
    for (int number = 1; begin < text.size(); ++number) {
        const size_t end = std::min(text.find('\n', begin), text.size());
        const ScriptPlace where{shared_name, number};
        std::string why;
        if (!parse_script_line(text.substr(begin, end - begin), where, steps, why)) {
            errors.push_back(where.text() + ": " + why);
        }
        begin = end + 1;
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
            if (steps.empty()) {
                steps = std::move(more);
            } else {
                steps.insert(steps.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            }
            continue;
        }
        const ScriptPlace where = script_place(name + " \"" + word.value + "\"");
        std::string why;
        const std::string command = word.kind == ScriptWordKind::expect ? "expect " : "send ";
        if (!parse_script_line(command + word.value, where, steps, why)) {
            errors.push_back(where.text() + ": " + why);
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
