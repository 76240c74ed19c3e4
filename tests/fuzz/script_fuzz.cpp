// libFuzzer target for session scripts: the text before the first NUL is
// read as a script; what follows it is what the board shows, fed to each
// expect's pattern in the pieces its first byte chooses. It checks that a
// pattern finds the same match end whichever pieces the bytes come in, that
// a plain expect ends where a search of the text says, and that a line's
// matches are sound (check_line_matches); libFuzzer's -timeout holds the
// time an input may take.

#include "scripts/script_commands.h"
#include "scripts/session_script.h"
#include "scripts/text_pattern.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

// Where the first match ends, the board's bytes fed `piece` at a time.
size_t match_end(TextPattern& pattern, const std::string& shown, size_t piece)
{
    pattern.restart();
    for (size_t at = 0; at < shown.size(); at += piece) {
        const size_t count = std::min(piece, shown.size() - at);
        const size_t taken = pattern.feed(reinterpret_cast<const uint8_t*>(shown.data() + at), count);
        if (taken != TextPattern::kNotYet) {
            return at + taken;
        }
    }
    return TextPattern::kNotYet;
}

// The first line of what the board shows (as much as the decoder looks
// at), looked through for every match:
// each inside the line, after the one before, its group inside it; and
// where the expect finds a match, there is one.
void check_line_matches(TextPattern& pattern, const std::string& shown)
{
    const std::string line = shown.substr(0, std::min<size_t>(shown.find('\n'), 512));
    const bool expect_met = match_end(pattern, line, line.size() + 1) != TextPattern::kNotYet;
    const std::vector<TextPattern::LineMatch> matches = pattern.matches_in_line(line);
    require(!expect_met || !matches.empty());
    size_t previous_end = 0;
    for (const TextPattern::LineMatch& match : matches) {
        require(previous_end <= match.start && match.start <= match.end && match.end <= line.size());
        require((match.group_start == TextPattern::kNone) == (match.group_end == TextPattern::kNone));
        require(match.group_start == TextPattern::kNone ||
                (match.start <= match.group_start && match.group_start <= match.group_end && match.group_end <= match.end));
        previous_end = match.end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string text = input.substr(0, split);
    const std::string rest = split == std::string::npos ? "" : input.substr(split + 1);
    const size_t piece = rest.empty() ? 1 : 1 + static_cast<unsigned char>(rest[0]) % 64;
    const std::string shown = rest.empty() ? "" : rest.substr(1);

    std::vector<std::string> errors;
    const std::vector<ScriptStep> steps = parse_script(text, "t.qvs", errors);
    for (const ScriptStep& step : steps) {
        if (step.command == script_command("expect")) {
            TextPattern pattern = TextPattern::plain(step.text);
            const size_t found = shown.find(step.text);
            const size_t expected = found == std::string::npos ? TextPattern::kNotYet : found + step.text.size();
            require(match_end(pattern, shown, piece) == expected);
        } else if (step.command == script_command("expect-re")) {
            TextPattern pattern;
            std::string why;
            require(TextPattern::compile(step.text, pattern, why));  // the parser checked it
            const size_t whole = match_end(pattern, shown, shown.size() + 1);
            require(match_end(pattern, shown, piece) == whole);
            require(whole == TextPattern::kNotYet || whole <= shown.size());
        }
    }
    // The pattern compiler on the raw text too, refusals included.
    TextPattern pattern;
    std::string why;
    if (TextPattern::compile(text, pattern, why)) {
        require(match_end(pattern, shown, piece) == match_end(pattern, shown, shown.size() + 1));
        check_line_matches(pattern, shown);
    } else {
        require(!why.empty());
    }
    return 0;
}
