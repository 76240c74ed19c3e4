#include "settings/options.h"

#include "settings/extencao.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

bool takes_value(const Option& option) { return option.value != nullptr; }

bool is_flag(const Option& option)
{
    return option.matches == nullptr && option.prefix == nullptr && !takes_value(option);
}

// The programs' own arguments, which the usage text has always named.
bool is_own(const Option& option)
{
    return option.kind == ArgumentKind::rate || option.kind == ArgumentKind::device ||
           option.kind == ArgumentKind::upload_file;
}

bool begins_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool selects(const Option& option, const char* argument)
{
    if (option.prefix != nullptr) {
        // A name ending in .hex or .ihx keeps its old meaning: the upload file.
        return begins_with(argument, option.prefix) && !is_hex_file_name(argument);
    }
    if (!is_flag(option) && !takes_value(option)) {
        return option.matches(argument);
    }
    for (const char* word : option.words) {
        if (std::strcmp(word, argument) == 0) {
            return true;
        }
    }
    return false;
}

// Where the rate's number starts: after the first '='.
const char* rate_number(const char* argument) { return std::strchr(argument, '=') + 1; }

// What follows the number as atoi reads it; `text` itself when there is none.
const char* after_number(const char* text)
{
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)) != 0) {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        ++p;
    }
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p)) != 0) {
        ++p;
    }
    return p == digits ? text : p;
}

// --script FILE, --expect TEXT, --send TEXT: the next argument, whatever it
// is, is the value; a word last on the line has none (a script error).
void take_script_word(const Option& option, const char* value, Settings& settings)
{
    settings.script.push_back({option.script, value != nullptr ? value : "", value != nullptr});
}

// A session word's value: one that means nothing is warned about, and the
// session goes on without it.
void warn_about_value(const Program& program, const Option& option, const char* value, Settings& settings)
{
    if (option.kind == ArgumentKind::script) {
        take_script_word(option, value, settings);
        return;
    }
    const std::string word = option.words.back();
    if (value == nullptr) {
        settings.warnings.push_back(std::string(program.name) + ": " + word + " needs a value: " + option.value);
        return;
    }
    if (const std::string warning = option.warned(value, settings); !warning.empty()) {
        settings.warnings.push_back(std::string(program.name) + ": " + word + " \"" + value + "\": " + warning);
    }
}

// An argument that is its own value: an own argument, a prefixed one
// (log=FILE), or a word alone, which it turns on.
void take_word(const Option& option, const char* argument, Settings& settings)
{
    if (option.turn != nullptr) {
        option.turn(option, true, settings);
    } else if (option.set != nullptr) {
        option.set(option, option.prefix != nullptr ? argument + std::strlen(option.prefix) : argument, settings);
    }
}

void add_error(Settings& settings, const std::string& error)
{
    settings.errors.push_back(error);
    ask_for(Action::error, settings);
}

// The rate argument that decides the rate, when it does not run as written.
void warn_about_rate(const Program& program, const char* argument, bool names_more, Settings& settings)
{
    const char* number = rate_number(argument);
    const char* rest = after_number(number);
    const bool is_number = rest != number;
    const int asked = std::atoi(number);
    const int runs = program.line_rate(asked);
    // "b=19200.hex" is a rate and a file name: the ".hex" is not left over.
    const bool rest_ignored = is_number && *rest != '\0' && !names_more;
    const bool unlisted = program.listed_rate != nullptr && !program.listed_rate(runs);
    if (runs != asked || !is_number || rest_ignored || unlisted) {
        settings.warnings.push_back(program.rate_warning(argument, asked, runs, is_number, rest_ignored ? rest : ""));
    }
}

std::string flag_words(const Option& option, const char* separator)
{
    std::string words;
    for (const char* word : option.words) {
        words += words.empty() ? "" : separator;
        words += word;
    }
    return words;
}

// "--command-key KEY", "--script FILE", "-e, --echo", "log=FILE".
std::string shown_words(const Option& option, const char* separator)
{
    if (takes_value(option)) {
        return flag_words(option, separator) + " " + option.value;
    }
    return is_flag(option) ? flag_words(option, separator) : std::string(option.usage);
}

// The program's own arguments first, in the table's order, then the added ones.
std::vector<const Option*> shown_order(const Program& program)
{
    std::vector<const Option*> order;
    for (const bool own : {true, false}) {
        for (const Option& option : program.options) {
            if (is_own(option) == own) {
                order.push_back(&option);
            }
        }
    }
    return order;
}

std::string synopsis(const Program& program, bool with_added)
{
    std::string text = program.name;
    for (const Option* option : shown_order(program)) {
        if (!is_own(*option) && !with_added) {
            continue;
        }
        text += " [" + shown_words(*option, "|") + "]";
    }
    return text;
}

}  // namespace

void ask_for(Action action, Settings& settings)
{
    const auto rank = [](Action a) {
        switch (a) {
        case Action::terminal: return 0;
        case Action::list: return 1;
        case Action::profiles: return 2;
        case Action::error: return 3;
        case Action::version: return 4;
        case Action::help: return 5;
        }
        return 0;
    };
    if (rank(action) > rank(settings.action)) {
        settings.action = action;
    }
}

Settings default_settings(const Program& program)
{
    Settings settings;
    settings.device = program.default_device;
    settings.rate = program.default_rate;
    return settings;
}

Settings read_arguments(const Program& program, int argc, const char* const argv[])
{
    Settings settings = default_settings(program);
    read_arguments_into(program, argc, argv, settings);
    return settings;
}

const Option* option_for(const Program& program, const char* argument)
{
    for (const Option& option : program.options) {
        if (selects(option, argument)) {
            return &option;
        }
    }
    return nullptr;
}

bool is_ignored_word(const Program& program, const char* argument)
{
    const Option* meaning = option_for(program, argument);
    if (meaning != nullptr && meaning->kind == ArgumentKind::rate && program.rate_also_names_more) {
        return false;
    }
    return meaning == nullptr || (meaning->kind == ArgumentKind::upload_file && !is_hex_file_name(argument));
}

// The words a config file can't set: the own arguments, the answers, and
// what is read before the profiles.
bool is_profile_key(const Option& option)
{
    switch (option.kind) {
    case ArgumentKind::rate: case ArgumentKind::device: case ArgumentKind::upload_file: case ArgumentKind::answer:
    case ArgumentKind::config: case ArgumentKind::profile: return false;
    default: return true;
    }
}

const Option* option_for_key(const Program& program, const std::string& key)
{
    for (const Option& option : program.options) {
        if (!is_profile_key(option)) {
            continue;
        }
        if (option.prefix != nullptr && key + "=" == option.prefix) {
            return &option;
        }
        for (const char* word : option.words) {
            if (begins_with(word, "--") && key == word + 2) {
                return &option;
            }
        }
    }
    return nullptr;
}

std::string apply_value(const Option& option, const std::string& value, Settings& settings)
{
    if (option.set == nullptr || option.kind == ArgumentKind::script) {
        return "can't be set in a config file";
    }
    if (option.prefix != nullptr && value.empty()) {
        return std::string(option.prefix) + " needs a value";
    }
    return option.set(option, value, settings);
}

namespace {

struct StampFormatName {
    const char* name;
    StampFormat format;
};

constexpr StampFormatName kStampFormats[] = {
    {.name = "wall", .format = StampFormat::wall},
    {.name = "start", .format = StampFormat::since_start},
    {.name = "delta", .format = StampFormat::since_line},
    {.name = "iso", .format = StampFormat::iso},
};

}  // namespace

bool parse_stamp_format(const std::string& word, StampFormat& format)
{
    for (const StampFormatName& entry : kStampFormats) {
        if (word == entry.name) {
            format = entry.format;
            return true;
        }
    }
    return false;
}

const char* stamp_format_name(StampFormat format)
{
    for (const StampFormatName& entry : kStampFormats) {
        if (entry.format == format) {
            return entry.name;
        }
    }
    return "wall";
}

void apply_flag(const Option& option, bool on, Settings& settings)
{
    if (option.turn != nullptr) {
        option.turn(option, on, settings);
    }
}

void read_arguments_into(const Program& program, int argc, const char* const argv[], Settings& settings)
{
    const char* rate_argument = nullptr;
    bool rate_argument_names_more = false;
    bool baud_given = false;
    for (int i = 0; i < argc; ++i) {
        const char* argument = argv[i];
        const char* earlier_file = settings.upload_file.empty() ? nullptr : settings.upload_file.c_str();
        const std::string displaced = earlier_file != nullptr && is_hex_file_name(earlier_file) ? earlier_file : "";
        bool is_rate = false;
        const Option* meaning = nullptr;
        for (const Option& option : program.options) {
            if (!selects(option, argument)) {
                continue;
            }
            if (takes_value(option)) {
                baud_given = baud_given || option.kind == ArgumentKind::baud;
                // The session's words: a bad value is warned about (a script's, a script error).
                if (option.warned != nullptr || option.kind == ArgumentKind::script) {
                    warn_about_value(program, option, i + 1 < argc ? argv[++i] : nullptr, settings);
                } else if (i + 1 >= argc) {
                    add_error(settings, std::string(program.name) + ": " + argument + " needs a value: " + option.value);
                } else if (const std::string error = apply_value(option, argv[++i], settings); !error.empty()) {
                    add_error(settings, std::string(program.name) + ": " + argument + " " + error);
                }
            } else {
                take_word(option, argument, settings);
            }
            if (option.kind == ArgumentKind::rate && program.rate_also_names_more) {
                is_rate = true;
                continue;
            }
            meaning = &option;
            break;
        }
        if (is_rate || (meaning != nullptr && meaning->kind == ArgumentKind::rate)) {
            rate_argument = argument;
            rate_argument_names_more = meaning != nullptr && meaning->kind != ArgumentKind::rate;
        }
        const bool unused = meaning == nullptr ? !is_rate
                                               : meaning->kind == ArgumentKind::upload_file && !is_hex_file_name(argument);
        if (unused) {
            settings.warnings.push_back(program.ignored(argument, displaced.empty() ? nullptr : displaced.c_str()));
        }
    }
    // --baud beats b= on the same command line; b= on the command line beats
    // a profile's baud.
    if (rate_argument != nullptr && !baud_given) {
        settings.port.baud = 0;
    }
    if (rate_argument != nullptr && settings.port.baud == 0) {
        warn_about_rate(program, rate_argument, rate_argument_names_more, settings);
    }
    if (!program.keeps_asked_rate) {
        settings.rate = program.line_rate(settings.rate);
    }
}

std::string usage_text(const Program& program)
{
    return std::string(program.usage_title) + "\t" + synopsis(program, false) + "\n";
}

std::string full_synopsis(const Program& program) { return synopsis(program, true); }

// Every row's help starts in one column, two spaces past the widest words.
// The help fits a console of 80 columns (Windows' own is 80 wide, and
// cmd's `type` does not wrap at words): a line ends at the last blank that
// keeps it within 79 (a line of 80 leaves a blank line behind it on Windows'
// console), the rest follows indented by `indent`.
constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kTabWidth = 8;

std::string wrapped(const std::string& text, std::size_t start, std::size_t indent,
                    bool (*breaks_at)(const std::string&, std::size_t))
{
    std::string out;
    std::size_t column = start;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && !breaks_at(text, end)) {
            ++end;
        }
        const std::string word = text.substr(at, end - at);
        if (column > indent && column + 1 + word.size() > kHelpWidth) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (column > start || !out.empty()) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        at = end + 1;
    }
    return out;
}

bool at_blank(const std::string& text, std::size_t at) { return text[at] == ' '; }

// Between the synopsis' bracketed words, never inside one ("[--enter cr|lf|crlf]").
bool at_blank_outside_brackets(const std::string& text, std::size_t at)
{
    if (text[at] != ' ') {
        return false;
    }
    int depth = 0;
    for (std::size_t i = 0; i < at; ++i) {
        depth += text[i] == '[' ? 1 : text[i] == ']' ? -1 : 0;
    }
    return depth == 0;
}

std::string help_rows(const Program& program, const char* Option::*option_help, const char* Key::*key_help,
                      const char* arguments_heading, const char* keys_heading)
{
    constexpr std::size_t kGap = 2;
    constexpr std::size_t kIndent = 2;
    // Wider words than this stand on a line of their own, their help below.
    constexpr std::size_t kMostColumn = 24;
    std::vector<std::pair<std::string, const char*>> arguments;
    std::size_t column = 0;
    for (const Option* option : shown_order(program)) {
        arguments.emplace_back(shown_words(*option, ", "), option->*option_help);
        column = std::max(column, arguments.back().first.size() + kGap);
    }
    for (const Key& key : program.keys) {
        column = std::max(column, std::strlen(key.name) + kGap);
    }
    column = std::min(column, kMostColumn);
    const auto row = [column](std::string left, const char* help) {
        const std::size_t help_at = kIndent + column;
        std::string line(kIndent, ' ');
        line += left;
        if (left.size() + kGap > column) {
            line += '\n';
            line.append(help_at, ' ');
        } else {
            line.resize(help_at, ' ');
        }
        line += wrapped(help, help_at, help_at, at_blank);
        line += '\n';
        return line;
    };
    std::string text = std::string(arguments_heading) + "\n";
    for (const auto& argument : arguments) {
        text += row(argument.first, argument.second);
    }
    text += std::string("\n") + keys_heading + "\n";
    for (const Key& key : program.keys) {
        text += row(key.name, key.*key_help);
    }
    return text;
}

std::string help_text(const Program& program)
{
    std::string title = program.usage_title;
    title.erase(0, title.find_first_not_of('\n'));
    return title + "\t" + wrapped(full_synopsis(program), kTabWidth, kTabWidth + 4, at_blank_outside_brackets) + "\n\n" +
           help_rows(program, &Option::help, &Key::help, program.arguments_heading, program.keys_heading);
}

std::string version_text(const Program& program)
{
    return std::string(program.name) + " " + QUORVEL_VERSION + "\n";
}

void print_warnings(const Settings& settings)
{
    for (const std::string& warning : settings.warnings) {
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
}

void print_errors(const Settings& settings)
{
    for (const std::string& error : settings.errors) {
        std::fprintf(stderr, "%s\n", error.c_str());
    }
}

int answer_without_line(const Program& program, const Settings& settings, std::string (*device_list)())
{
    std::string answer;
    switch (settings.action) {
    case Action::help: answer = help_text(program); break;
    case Action::version: answer = version_text(program); break;
    case Action::list: answer = device_list(); break;
    case Action::profiles:
        print_warnings(settings);  // a config file passed over says why there are none
        answer = settings.profiles_text;
        break;
    case Action::error: print_errors(settings); return 1;
    case Action::terminal: break;
    }
    std::fputs(answer.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
