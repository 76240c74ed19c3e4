#include "views/address_decoder.h"

#include "settings/input_file.h"

#include <cctype>
#include <cstdio>
#include <set>

const DecodeWords kEnglishDecodeWords{
    "can't be read: addresses are not decoded",
    "is not an ELF file: addresses are not decoded",
    "is for a machine with no known addr2line (name one with --addr2line): addresses are not decoded",
    "could not run",
    ": addresses are not decoded from now on",
    "the board runs build",
    ", but",
    "is build",
    ": the addresses decoded are not this firmware's",
    "(none)",
};

const DecodeWords kPortugueseDecodeWords{
    "n\xE3o p\xF4" "de ser lido: os endere\xE7os n\xE3o s\xE3o decodificados",
    "n\xE3o \xE9 um arquivo ELF: os endere\xE7os n\xE3o s\xE3o decodificados",
    "\xE9 de uma m\xE1quina sem addr2line conhecido (indique um com --addr2line): os endere\xE7os n\xE3o s\xE3o "
    "decodificados",
    "n\xE3o p\xF4" "de rodar",
    ": os endere\xE7os n\xE3o s\xE3o mais decodificados",
    "a placa roda o build",
    ", mas",
    "\xE9 o build",
    ": os endere\xE7os decodificados n\xE3o s\xE3o deste firmware",
    "(nenhum)",
};

namespace {

// Far more than a firmware's ELF holds, its debug sections included.
constexpr size_t kMostElfBytes = 512 * 1024 * 1024;

// A label names the one address after it; a backtrace's names every one
// after it on the line.
const char* const kStopLabels[] = {"PC", "pc", "EPC", "MEPC", "mepc", "epc"};
const char* const kReturnLabels[] = {"LR", "RA", "lr", "ra", "ret", "return"};
const char* const kBacktraceLabels[] = {"Backtrace", "backtrace", "BT", "bt", "stack", "trace", "called"};

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

template <size_t N>
bool is_one_of(const std::string& word, const char* const (&labels)[N])
{
    for (const char* label : labels) {
        if (word == label) {
            return true;
        }
    }
    return false;
}

// "0x1a2B" at `at`: its value, and where it ends; false when none is there.
bool hex_number_at(const std::string& line, size_t at, uint64_t& value, size_t& end)
{
    if (at + 2 >= line.size() || line[at] != '0' || (line[at + 1] != 'x' && line[at + 1] != 'X') ||
        (at > 0 && is_word_char(line[at - 1]))) {
        return false;
    }
    size_t i = at + 2;
    value = 0;
    for (; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i) {
        if (i - at - 2 == 16) {
            return false;  // wider than any address
        }
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
        value = value << 4 | static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    end = i;
    return i > at + 2 && (i == line.size() || !is_word_char(line[i]));
}

std::vector<LineAddress> labelled_addresses(const std::string& line)
{
    std::vector<LineAddress> found;
    int armed = 0;  // 1: the next number; 2: every number from here
    bool returns_to = false;
    for (size_t i = 0; i < line.size();) {
        uint64_t value = 0;
        size_t end = 0;
        if (armed != 0 && hex_number_at(line, i, value, end)) {
            found.push_back({value, returns_to});
            armed = armed == 1 ? 0 : 2;
            i = end;
        } else if (is_word_char(line[i])) {
            size_t word_end = i;
            while (word_end < line.size() && is_word_char(line[word_end])) {
                ++word_end;
            }
            const std::string word = line.substr(i, word_end - i);
            if (is_one_of(word, kBacktraceLabels)) {
                armed = 2;
                returns_to = true;
            } else if (armed != 2 && (is_one_of(word, kStopLabels) || is_one_of(word, kReturnLabels))) {
                armed = 1;
                returns_to = is_one_of(word, kReturnLabels);
            } else if (armed == 1) {
                armed = 0;  // "PC is 0x..": a word between takes the label's place
            }
            i = word_end;
        } else {
            ++i;
        }
    }
    return found;
}

// The last word of `text` ("failed RA=" gives "RA").
std::string last_word(const std::string& text)
{
    size_t end = text.size();
    while (end > 0 && !is_word_char(text[end - 1])) {
        --end;
    }
    size_t start = end;
    while (start > 0 && is_word_char(text[start - 1])) {
        --start;
    }
    return text.substr(start, end - start);
}

// A pattern's group is a return address when the match names it so just
// before it (`RA=(0x..)`), as the labels do.
bool labelled_as_return(const std::string& line, const TextPattern::LineMatch& match)
{
    const std::string before = line.substr(match.start, match.group_start - match.start);
    const std::string word = last_word(before);
    return is_one_of(word, kReturnLabels) || is_one_of(word, kBacktraceLabels);
}

std::vector<LineAddress> matched_addresses(const std::string& line, TextPattern& pattern)
{
    std::vector<LineAddress> found;
    for (const TextPattern::LineMatch& match : pattern.matches_in_line(line)) {
        const bool grouped = match.group_start != TextPattern::kNone;
        const std::string text = grouped ? line.substr(match.group_start, match.group_end - match.group_start)
                                         : line.substr(match.start, match.end - match.start);
        const size_t digits = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
        if (text.size() > digits && text.size() - digits <= 16 &&
            text.find_first_not_of("0123456789abcdefABCDEF", digits) == std::string::npos) {
            found.push_back({std::stoull(text.substr(digits), nullptr, 16), grouped && labelled_as_return(line, match)});
        }
    }
    return found;
}

std::string hex_text(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// addr2line -a -f -C: for each address its own line, the function's, then "file:line".
std::string as_decoded(const std::string& function, const std::string& place)
{
    if (function.empty() || function == "??") {
        return "";
    }
    std::string text = function;
    if (!place.empty() && place.compare(0, 2, "??") != 0) {
        text += " at " + place;
    }
    return text.substr(0, AddressDecoder::kMostDecoded - 16);
}

}  // namespace

std::vector<LineAddress> addresses_on_line(const std::string& line, TextPattern* pattern)
{
    return pattern != nullptr ? matched_addresses(line, *pattern) : labelled_addresses(line);
}

AddressDecoder::AddressDecoder(const DecodeSetup& setup, ToolRunner& runner, const char* program,
                               const DecodeWords& words, std::function<void(const std::string&)> say)
    : setup_(setup), runner_(runner), program_(program), words_(words), say_(std::move(say))
{
    const std::string named = program_ + ": " + setup_.elf + " ";
    // A regular file only: a FIFO or a device would hold the start-up for ever.
    const InputText elf = read_input_file(setup_.elf, kMostElfBytes);
    if (elf.result != InputText::Result::kRead) {
        say_(named + words_.unreadable + "\n");
        return;
    }
    image_ = parse_elf(elf.text);
    if (!image_.is_elf) {
        say_(named + words_.not_elf + "\n");
        return;
    }
    tool_ = setup_.addr2line.empty() ? addr2line_for_machine(image_.machine) : setup_.addr2line;
    if (tool_.empty()) {
        say_(named + words_.no_tool + "\n");
        return;
    }
    if (!setup_.pattern.empty()) {
        // The arguments and profiles refuse a bad one before the start.
        pattern_ = std::make_unique<TextPattern>();
        std::string why;
        if (!TextPattern::compile(setup_.pattern, *pattern_, why)) {
            say_(program_ + ": --addr-pattern \"" + setup_.pattern + "\" is not a regular expression: " + why + "\n");
            return;
        }
    }
    active_ = true;
}

void AddressDecoder::stop(const std::string& why)
{
    active_ = false;
    say_(program_ + ": " + tool_ + " " + words_.tool_failed + " (" + why + ")" + words_.not_decoded + "\n");
}

// Said when the board names a build the ELF is not, once for each build it names.
void AddressDecoder::check_build_id(const std::string& line)
{
    const size_t at = line.find(kBuildIdLine);
    if (at == std::string::npos) {
        return;
    }
    const size_t from = at + std::string(kBuildIdLine).size();
    size_t end = from;
    while (end < line.size() && std::isgraph(static_cast<unsigned char>(line[end]))) {
        ++end;
    }
    const std::string id = line.substr(from, end - from);
    if (id.empty() || id == board_build_id_) {
        return;
    }
    board_build_id_ = id;
    if (id != image_.build_id) {
        const std::string elf_id = image_.build_id.empty() ? words_.no_build_id : image_.build_id;
        say_(program_ + ": " + words_.board_runs + " " + id + words_.elf_is + " " + setup_.elf + " " +
             words_.is_build + " " + elf_id + words_.mismatch + "\n");
    }
}

void AddressDecoder::look_up(const std::vector<uint64_t>& addresses)
{
    if (addresses.empty()) {
        return;
    }
    std::vector<std::string> arguments{"-a", "-f", "-C", "-e", setup_.elf};
    for (const uint64_t address : addresses) {
        arguments.push_back(hex_text(address));
    }
    std::string output;
    std::string why;
    if (!runner_.run(tool_, arguments, output, why)) {
        stop(why);
        return;
    }
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = output.find('\n', from)) != std::string::npos; from = end + 1) {
        std::string line = output.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    if (known_.size() + addresses.size() > kMostRemembered) {
        known_.clear();
    }
    for (size_t i = 0; i < addresses.size(); ++i) {
        const size_t at = i * 3;
        known_[addresses[i]] = at + 2 < lines.size() ? as_decoded(lines[at + 1], lines[at + 2]) : "";
    }
}

std::vector<std::vector<std::string>> AddressDecoder::decode(const std::vector<std::string>& lines)
{
    std::vector<std::vector<std::string>> shown(lines.size());
    if (!active_) {
        return shown;
    }
    const bool thumb = image_.thumb_code();
    std::vector<std::vector<LineAddress>> found;
    std::set<uint64_t> wanted;
    for (const std::string& whole : lines) {
        const std::string line = whole.substr(0, kMostLine);
        check_build_id(line);
        std::vector<LineAddress> in_code;
        for (const LineAddress& address : addresses_on_line(line, pattern_.get())) {
            if (image_.holds_code(address.value) && in_code.size() < kMostPerLine) {
                in_code.push_back(address);
                if (known_.count(address.looked_up(thumb)) == 0 && wanted.size() < kMostBatch) {
                    wanted.insert(address.looked_up(thumb));
                }
            }
        }
        found.push_back(in_code);
    }
    look_up(std::vector<uint64_t>(wanted.begin(), wanted.end()));
    for (size_t i = 0; i < lines.size(); ++i) {
        for (const LineAddress& address : found[i]) {
            const auto known = known_.find(address.looked_up(thumb));
            if (known != known_.end() && !known->second.empty()) {
                shown[i].push_back("  " + hex_text(address.value) + ": " + known->second);
            }
        }
    }
    return shown;
}
