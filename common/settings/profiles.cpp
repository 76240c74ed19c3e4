#include "settings/profiles.h"

#include "settings/input_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>
#include <unordered_map>

namespace {

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// "# ..." at the start of a line, or after a space: a comment.
std::string without_comment(const std::string& line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

// A profile is selected by a bare word: letters, digits, '_', '-' and '.', not
// beginning with '-'.
bool is_section_name(const std::string& name)
{
    if (name.empty() || name[0] == '-') {
        return false;
    }
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

std::string at(const std::string& path, int line) { return path + ":" + std::to_string(line) + ": "; }

// A line as a message shows it: cut short, its control bytes escaped (a
// NUL would end the message there).
std::string shown_line(const std::string& line)
{
    constexpr size_t kMostShown = 80;
    std::string shown;
    for (size_t i = 0; i < line.size() && i < kMostShown; ++i) {
        const unsigned char byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            shown += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
        } else {
            shown += line[i];
        }
    }
    return line.size() > kMostShown ? shown + "..." : shown;
}

// The keys of the section being read, each with its line: one look-up a
// line, however many keys a section has.
using SectionKeys = std::unordered_map<std::string, int>;

void read_line(const std::string& path, int number, const std::string& text, ProfileFile& file, SectionKeys& keys)
{
    const std::string line = trimmed(without_comment(text));
    if (line.empty()) {
        return;
    }
    if (line.front() == '[') {
        const std::string name = line.back() == ']' ? trimmed(line.substr(1, line.size() - 2)) : "";
        if (!is_section_name(name)) {
            file.errors.push_back(at(path, number) + "\"" + shown_line(line) +
                                  "\" is not a section: [name], the name of letters, digits, '_', '-' and '.'");
        } else if (const ProfileSection* earlier = file.find(name)) {
            file.errors.push_back(at(path, number) + "[" + name + "] again (first at line " +
                                  std::to_string(earlier->line) + ")");
        } else {
            file.sections.push_back({name, number, {}});
            keys.clear();
        }
        return;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
        file.errors.push_back(at(path, number) + "\"" + shown_line(line) + "\" is not key = value");
        return;
    }
    if (file.sections.empty()) {
        file.errors.push_back(at(path, number) + "\"" + shown_line(line) + "\" comes before any [section]");
        return;
    }
    ProfileSection& section = file.sections.back();
    const ProfileEntry entry{trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)), number};
    const auto earlier = keys.emplace(entry.key, number);
    if (!earlier.second) {
        file.errors.push_back(at(path, number) + shown_line(entry.key) + " set again in [" + section.name +
                              "] (first at line " + std::to_string(earlier.first->second) + ")");
        return;
    }
    section.entries.push_back(entry);
}

bool read_boolean(const std::string& text, bool& value)
{
    for (const char* yes : {"yes", "true", "on", "1"}) {
        if (text == yes) {
            value = true;
            return true;
        }
    }
    for (const char* no : {"no", "false", "off", "0"}) {
        if (text == no) {
            value = false;
            return true;
        }
    }
    return false;
}

bool is_flag_option(const Option& option) { return option.value == nullptr && option.prefix == nullptr; }

std::string apply_entry(const Program& program, const ProfileEntry& entry, Settings& settings)
{
    constexpr size_t kMostValueBytes = 4096;
    const Option* option = option_for_key(program, entry.key);
    if (option == nullptr) {
        return "unknown key \"" + shown_line(entry.key) + "\"";
    }
    const bool control_byte = std::any_of(entry.value.begin(), entry.value.end(), [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
    });
    if (entry.value.size() > kMostValueBytes || control_byte) {
        return entry.key + " = \"" + shown_line(entry.value) + "\": " +
               (entry.value.size() > kMostValueBytes ? "longer than 4096 bytes" : "a control byte in it");
    }
    if (!is_flag_option(*option)) {
        return apply_value(*option, entry.value, settings);
    }
    bool on = false;
    if (!read_boolean(entry.value, on)) {
        return entry.key + " is yes or no, not \"" + shown_line(entry.value) + "\"";
    }
    apply_flag(*option, on, settings);
    return "";
}

bool is_glob(const std::string& name) { return name.find_first_of("*?[") != std::string::npos; }

// `pattern` with each %s replaced by the next of `values`.
std::string filled(const char* pattern, std::initializer_list<std::string> values)
{
    std::string text;
    auto value = values.begin();
    for (const char* at = pattern; *at != '\0'; ++at) {
        if (at[0] == '%' && at[1] == 's' && value != values.end()) {
            text += *value++;
            ++at;
        } else {
            text += *at;
        }
    }
    return text;
}

// A word the command line gives no meaning that can only have meant a
// profile: no file name (no dot) and no number (a rate without b=).
bool looks_like_profile(const Program& program, const char* word)
{
    const std::string name = word;
    return is_section_name(name) && name != kDefaultSection && name.find('.') == std::string::npos &&
           name.find_first_not_of("0123456789") != std::string::npos && is_ignored_word(program, word);
}

std::string profile_names(const Program& program, const ProfileFile& file)
{
    std::string names;
    for (const ProfileSection& section : file.sections) {
        if (section.name != kDefaultSection) {
            names += (names.empty() ? "" : ", ") + section.name;
        }
    }
    return names.empty() ? program.profile_words.no_profiles : names;
}

// A config file saved by Notepad: UTF-8 with its mark in front is read;
// UTF-16 (its mark, or a NUL in every other byte) can't be. A stray NUL is
// a bad line's to tell.
bool read_as_utf8(std::string& text)
{
    const std::string mark = "\xEF\xBB\xBF";
    if (text.compare(0, mark.size(), mark) == 0) {
        text.erase(0, mark.size());
    }
    const size_t nuls = static_cast<size_t>(std::count(text.begin(), text.end(), '\0'));
    const bool utf16 = text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0 ||
                       (nuls > 0 && nuls * 3 >= text.size());
    return !utf16;
}

// The argument after --config, the last one given; false when none is.
bool config_argument(const Program& program, int argc, const char* const argv[], std::string& path)
{
    bool given = false;
    for (int i = 0; i < argc; ++i) {
        const Option* option = option_for(program, argv[i]);
        if (option != nullptr && option->value != nullptr && i + 1 < argc) {
            if (option->kind == ArgumentKind::config) {
                path = argv[i + 1];
                given = true;
            }
            ++i;
        }
    }
    return given;
}

// The profile a bare word names, and the arguments without that word. A value
// after -b, -p ... is never a profile's name.
std::string take_profile_word(const Program& program, const ProfileFile& file, int argc, const char* const argv[],
                              std::vector<const char*>& rest, std::vector<std::string>& unknown)
{
    std::string profile;
    for (int i = 0; i < argc; ++i) {
        const Option* option = option_for(program, argv[i]);
        const bool names_profile = argv[i] != std::string(kDefaultSection) && file.find(argv[i]) != nullptr &&
                                   is_ignored_word(program, argv[i]);
        if (names_profile) {
            profile = argv[i];
            continue;
        }
        if (looks_like_profile(program, argv[i])) {
            unknown.push_back(argv[i]);
        }
        rest.push_back(argv[i]);
        if (option != nullptr && option->value != nullptr && i + 1 < argc) {
            rest.push_back(argv[++i]);
        }
    }
    return profile;
}

// The file --config names, else the usual one (none there: no profiles, as
// before there were any). A FIFO or a device is never opened: it could
// wait for ever or never end.
ProfileFile load_file(const Program& program, bool given, const std::string& named, const PlatformNames& platform)
{
    const std::string path = given ? named : platform.default_config;
    ProfileFile file;
    file.path = path;
    if (given && path.empty()) {
        file.errors.push_back("--config wants a file name, not \"\"");
        return file;
    }
    if (path.empty()) {
        return file;
    }
    const InputText input = read_input_file(path);
    switch (input.result) {
    case InputText::Result::kRead: break;
    case InputText::Result::kMissing:
        if (given) {
            file.errors.push_back("can't read the config file \"" + path + "\": " + input.why);
        }
        return file;
    case InputText::Result::kNotRegular:
        file.notes.push_back("the config file \"" + path + "\" is " + input.why + ": not read");
        return file;
    default:
        file.errors.push_back("can't read the config file \"" + path + "\": " + input.why);
        return file;
    }
    std::string text = input.text;
    if (!read_as_utf8(text)) {
        file.errors.push_back(filled(program.profile_words.utf16, {path}));
        return file;
    }
    file = parse_profile_file(path, text);
    file.read = true;
    // Every section is checked, not only the one this run uses.
    for (const ProfileSection& section : file.sections) {
        Settings scratch = default_settings(program);
        apply_section(program, path, section, scratch, file.errors);
    }
    return file;
}

void look_up_device(const Program& program, const PlatformNames& platform, Settings& settings)
{
    if (!settings.device_named) {
        return;
    }
    // A short name is a device's before it is a pattern: never a file of
    // the working folder.
    settings.device = platform.full_port_name(settings.device);
    if (is_glob(settings.device)) {
        std::string match;
        if (!platform.first_match(settings.device, match)) {
            settings.errors.push_back(std::string(program.name) + ": no device matches \"" + settings.device + "\"");
            return;
        }
        settings.device = match;
    }
}

// A profile's paths: the shell expands `~` on the command line, nothing
// does it in a file.
void expand_home(Settings& settings, const std::string& home)
{
    settings.log_file = with_home(settings.log_file, home);
    settings.files_dir = with_home(settings.files_dir, home);
    settings.device = with_home(settings.device, home);
}

// A mistyped profile, with a config file there to name it, must not open
// and reset the port the profile does not name. With no config file, the
// word stays a warning, unless Notepad's config.txt is where config would be.
void refuse_unknown_profiles(const Program& program, const ProfileFile& file, bool given,
                             const std::vector<std::string>& unknown, Settings& settings)
{
    const ProfileWords& words = program.profile_words;
    for (const std::string& word : unknown) {
        std::string error;
        if (file.read) {
            error = filled(words.names_no_profile, {word, file.path, profile_names(program, file)});
        } else if (!given && !file.path.empty() &&
                   read_input_file(file.path + ".txt").result != InputText::Result::kMissing) {
            error = filled(words.text_file_beside, {word, file.path, file.path + ".txt"});
        }
        if (!error.empty()) {
            settings.errors.push_back(std::string(program.name) + ": " + error);
        }
    }
}

}  // namespace

const ProfileSection* ProfileFile::find(const std::string& name) const
{
    for (const ProfileSection& section : sections) {
        if (section.name == name) {
            return &section;
        }
    }
    return nullptr;
}

ProfileFile parse_profile_file(const std::string& path, const std::string& text)
{
    ProfileFile file;
    file.path = path;
    std::istringstream lines(text);
    int number = 0;
    SectionKeys keys;
    for (std::string line; std::getline(lines, line);) {
        read_line(path, ++number, line, file, keys);
    }
    return file;
}

void apply_section(const Program& program, const std::string& path, const ProfileSection& section,
                   Settings& settings, std::vector<std::string>& errors)
{
    for (const ProfileEntry& entry : section.entries) {
        const std::string error = apply_entry(program, entry, settings);
        if (!error.empty()) {
            errors.push_back(at(path, entry.line) + error);
        }
    }
}

std::string with_home(const std::string& path, const std::string& home)
{
    const bool tilde = !path.empty() && path[0] == '~' && (path.size() == 1 || path[1] == '/' || path[1] == '\\');
    return tilde && !home.empty() ? home + path.substr(1) : path;
}

std::string dated_name(const std::string& pattern, long long now)
{
    if (pattern.find('%') == std::string::npos) {
        return pattern;
    }
    const std::time_t when = static_cast<std::time_t>(now);
    std::tm local{};
    if (const std::tm* converted = std::localtime(&when)) {
        local = *converted;
    }
    // strftime gives 0 for an empty result as for one that did not fit.
    for (std::size_t size = 256; size <= 64 * 1024; size *= 4) {
        std::string name(size, '\0');
        const std::size_t length = std::strftime(&name[0], size, pattern.c_str(), &local);
        if (length > 0) {
            name.resize(length);
            return name;
        }
    }
    return pattern;
}

std::string profile_list_text(const ProfileFile& file)
{
    if (file.sections.empty()) {
        return "No profiles" + (file.path.empty() ? std::string() : " in " + file.path) + "\n";
    }
    std::string text = "Profiles in " + file.path + ":\n";
    for (const ProfileSection& section : file.sections) {
        text += "  " + section.name;
        const char* separator = "  ";
        for (const ProfileEntry& entry : section.entries) {
            text += separator + entry.key + "=" + entry.value;
            separator = " ";
        }
        text += "\n";
    }
    return text;
}

Settings read_settings(const Program& program, int argc, const char* const argv[], const PlatformNames& platform)
{
    std::string named;
    const bool given = config_argument(program, argc, argv, named);
    const ProfileFile file = load_file(program, given, named, platform);
    std::vector<const char*> rest;
    std::vector<std::string> unknown;
    const std::string profile = take_profile_word(program, file, argc, argv, rest, unknown);

    Settings settings = default_settings(program);
    std::vector<std::string> ignored;  // already in file.errors
    for (const std::string& name : {std::string(kDefaultSection), profile}) {
        if (const ProfileSection* section = name.empty() ? nullptr : file.find(name)) {
            apply_section(program, file.path, *section, settings, ignored);
        }
    }
    expand_home(settings, platform.home);
    read_arguments_into(program, static_cast<int>(rest.size()), rest.data(), settings);
    for (const std::string& note : file.notes) {
        settings.warnings.push_back(std::string(program.name) + ": " + note);
    }
    for (auto error = file.errors.rbegin(); error != file.errors.rend(); ++error) {
        settings.errors.insert(settings.errors.begin(), std::string(program.name) + ": " + *error);
    }
    refuse_unknown_profiles(program, file, given, unknown, settings);
    if (settings.action == Action::terminal && settings.errors.empty()) {
        look_up_device(program, platform, settings);
        settings.log_file = dated_name(settings.log_file, static_cast<long long>(std::time(nullptr)));
    }
    if (settings.action == Action::profiles) {
        settings.profiles_text = profile_list_text(file);
    }
    if (!settings.errors.empty() && settings.action != Action::help && settings.action != Action::version) {
        settings.action = Action::error;
    }
    return settings;
}
