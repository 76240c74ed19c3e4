// What an expect waits for: plain texts and regular expressions, where a
// match ends, the same whichever pieces the bytes come in, patterns that
// are refused and why, and board output that makes a backtracking search
// recurse or run for ever.

#include "scripts/text_pattern.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

constexpr size_t kNotYet = TextPattern::kNotYet;

TextPattern compiled(const std::string& source)
{
    TextPattern pattern;
    std::string why;
    EXPECT_TRUE(TextPattern::compile(source, pattern, why)) << source << ": " << why;
    return pattern;
}

size_t fed_whole(TextPattern& pattern, const std::string& text)
{
    pattern.restart();
    return pattern.feed(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Byte by byte: the count taken as feed() in one piece would give it.
size_t fed_bytewise(TextPattern& pattern, const std::string& text)
{
    pattern.restart();
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t taken = pattern.feed(reinterpret_cast<const uint8_t*>(text.data() + i), 1);
        if (taken != kNotYet) {
            return i + taken;
        }
    }
    return kNotYet;
}

struct Case {
    const char* pattern;
    std::string text;
    size_t taken;  // up to the end of the first match; kNotYet: no match
};

TEST(TextPattern, AMatchEndsAtTheFirstPlaceAnyMatchCanEnd)
{
    const Case cases[] = {
        {"lines logged: \\d+\\r\\n", "boot\r\nlines logged: 12\r\n", 24},
        {"lines logged: \\d+", "lines logged: 12", 15},
        {"v\\d\\.\\d", "fw v1.2 ok", 7},
        {"a|bc", "xxbc", 4},
        {"(a|b)*c", "ababab", kNotYet},
        {"(a|b)*c", "abxc", 4},
        {"(?:ab)+!", "abab!", 5},
        {"ab{2,3}c", "abbbc", 5},
        {"ab{2,3}c", "abbbbc", kNotYet},
        {"ab{2}c", "abc abbc", 8},
        {"ab{2,}c", "abbbbbbc", 8},
        {"colou?r", "color", 5},
        {"[A-F0-9]{2} ok", "id: 3c ok 3C ok", 15},
        {"[^a-z ]+", "abc D", 5},
        {"[\\]x]", "a]", 2},
        {"[]a", "a", kNotYet},
        {"[^]", "\n", 1},
        {"[a-]", "-", 1},
        {"\\x41\\x00", std::string("zA\0", 3), 3},
        {"\\s\\S\\w\\W\\D", " x_.a", 5},
        {"a.c", "a\nc a-c", 7},
        {"^ready$", "not ready\r\nready\r\n", 16},
        {"^ready$", "ready", kNotYet},
        {"^ready", "ready", 5},
        {"ok$", "ok\n", 2},
        {"\\$\\^\\.\\*\\[", "$^.*[", 5},
        {"a{x", "a{x", 3},
        {"a*?b", "aab", 3},
        {"(a*)*b", "aaab", 4},
        {"x*", "abc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        TextPattern pattern = compiled(c.pattern);
        EXPECT_EQ(c.taken, fed_whole(pattern, c.text));
        EXPECT_EQ(c.taken, fed_bytewise(pattern, c.text)) << "byte by byte";
    }
}

// `a[ab]{10}c` over random a and b meets some 2 000 sets of states, more
// than the table keeps: begun afresh, it finds the same match end.
TEST(TextPattern, APatternWithMoreSetsThanTheTableKeepsMatchesAlike)
{
    std::string text;
    unsigned seed = 12345;
    for (int i = 0; i < 50000; ++i) {
        seed = seed * 1103515245 + 12345;
        text += (seed >> 16) & 1 ? 'a' : 'b';
    }
    TextPattern pattern = compiled("a[ab]{10}c");
    for (const char eleventh_back : {'a', 'b'}) {
        SCOPED_TRACE(eleventh_back);
        std::string ending = text;
        ending[ending.size() - 11] = eleventh_back;
        ending += 'c';
        const size_t expected = eleventh_back == 'a' ? ending.size() : kNotYet;
        EXPECT_EQ(expected, fed_whole(pattern, ending));
        EXPECT_EQ(expected, fed_bytewise(pattern, ending));
    }
}

TEST(TextPattern, PlainTextIsMatchedAsItIsAcrossPieces)
{
    const Case cases[] = {
        {"aab", "aaab", 4},
        {"abab", "abaabab", 7},
        {"a.b", "axb a.b", 7},
        {"\\d", "1\\d", 3},
        {"ready", "read", kNotYet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        TextPattern pattern = TextPattern::plain(c.pattern);
        EXPECT_EQ(c.taken, fed_whole(pattern, c.text));
        EXPECT_EQ(c.taken, fed_bytewise(pattern, c.text));
    }
}

TEST(TextPattern, WhatFollowsAMatchIsLookedAtAfreshAfterRestart)
{
    TextPattern pattern = compiled("n=\\d");
    const std::string text = "n=1 n=2";
    const size_t first = fed_whole(pattern, text);
    ASSERT_EQ(3u, first);
    pattern.restart();
    EXPECT_EQ(4u, pattern.feed(reinterpret_cast<const uint8_t*>(text.data() + first), text.size() - first));
}

TEST(TextPattern, PatternsThatAreNotRegularOrTooLargeAreRefusedWithWhy)
{
    const struct {
        const char* pattern;
        const char* why;
    } cases[] = {
        {"(ab", "a ( with no ) after it at 4"},
        {"ab)", "a ) with no ( before it at 3"},
        {"[ab", "a [ with no ] after it at 4"},
        {"*a", "nothing to repeat at 1"},
        {"a**", "a repeat of a repeat at 3"},
        {"^+", "nothing to repeat at 2"},
        {"(a)\\1", "back-references are not supported at 5"},
        {"(?=a)", "(? takes only (?: here; look-arounds are not supported at 2"},
        {"\\bword", "\\b is not supported at 2"},
        {"\\q", "unknown escape \\q at 2"},
        {"\\x4", "\\x wants two hex digits at 4"},
        {"a\\", "a \\ ends the pattern at 3"},
        {"[z-a]", "a range in [] runs backwards at 4"},
        {"a{3,2}", "a repeat {n,m} with m below n at 6"},
        {"a{1001}", "a repeat count over 1000 at 7"},
        {"(a{1000}){1000}", "the pattern makes over 10000 states"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        TextPattern pattern;
        std::string why;
        EXPECT_FALSE(TextPattern::compile(c.pattern, pattern, why));
        EXPECT_EQ(c.why, why);
    }
    std::string deep(101, '(');
    deep += 'a' + std::string(101, ')');
    TextPattern pattern;
    std::string why;
    EXPECT_FALSE(TextPattern::compile(deep, pattern, why));
    EXPECT_EQ("groups nested over 100 deep at 101", why);
    EXPECT_TRUE(TextPattern::compile(std::string(100, '(') + 'a' + std::string(100, ')'), pattern, why)) << why;
}

// Board output a backtracking search recurses on per byte, or tries in
// exponentially many ways: a megabyte of it is looked through with the
// stack and the states it started with.
TEST(TextPattern, HostileOutputIsLookedThroughWithoutRecursionOrBacktracking)
{
    const std::string flood(1024 * 1024, 'a');
    const char* const patterns[] = {"(a|b)*c", "(a+)+b", "(a+)+$", ".*z", "(a|aa)*b", "(a*)*(a*)*c"};
    for (const char* source : patterns) {
        SCOPED_TRACE(source);
        TextPattern pattern = compiled(source);
        pattern.restart();
        for (size_t at = 0; at < flood.size(); at += 4096) {
            ASSERT_EQ(kNotYet, pattern.feed(reinterpret_cast<const uint8_t*>(flood.data() + at), 4096));
        }
        const std::string end = std::string(source).find('$') != std::string::npos ? "\n" : "bcz";
        EXPECT_NE(kNotYet, pattern.feed(reinterpret_cast<const uint8_t*>(end.data()), end.size()))
            << "met once its end comes";
    }
}

// Each match as "start-end", its first group after a colon, in order.
std::string spans(TextPattern& pattern, const std::string& line)
{
    std::string shown;
    for (const TextPattern::LineMatch& match : pattern.matches_in_line(line)) {
        shown += shown.empty() ? "" : " ";
        shown += std::to_string(match.start) + "-" + std::to_string(match.end);
        if (match.group_start != TextPattern::kNone) {
            shown += ":" + std::to_string(match.group_start) + "-" + std::to_string(match.group_end);
        }
    }
    return shown;
}

TEST(TextPattern, ALinesMatchesAreTheLeftmostAndOfThoseThePreferred)
{
    const struct {
        const char* pattern;
        const char* line;
        const char* spans;
    } cases[] = {
        {"at (0x[0-9a-f]+)", "at 0x1c4, at 0xbeef", "0-8:3-8 10-19:13-19"},
        {"\\d+", "a12b345", "1-3 4-7"},                 // as many as it can
        {"\\d+?", "a12", "1-2 2-3"},                    // as few
        {".*,", "a,b,", "0-4"},
        {".*?,", "a,b,", "0-2 2-4"},
        {"a|ab", "ab", "0-1"},                          // the first alternative, not the longest
        {"ab|a", "ab", "0-2"},
        {"abcd|c", "abcd", "0-4"},                      // leftmost, though "c" ends first
        {"x*", "ab", "0-0 1-1 2-2"},                    // an empty match once at each place
        {"a*", "baab", "0-0 1-3 3-3 4-4"},
        {"x*", "", "0-0"},
        {"^PC=(\\w+)", "PC=1 PC=2", "0-4:3-4"},         // ^ at the line's start only
        {"(\\w+)$", "PC 1c4", "3-6:3-6"},               // $ at its end
        {"ok$", "ok\r", "0-2"},                         // or before a \r
        {"^$", "", "0-0"},
        {"(a)|b", "ab", "0-1:0-1 1-2"},                 // no group where it took no part
        {"(?:x(\\d))+", "x1x2", "0-4:3-4"},             // a repeated group: its last time
        {"((a)b)c", "abc", "0-3:0-2"},                  // the first ( is the first group
        {"(?:a)(b)", "ab", "0-2:1-2"},                  // (?: is no group
        {"(a+)+b", "aaab", "0-4:0-3"},
        {"(a*)*b", "b", "0-1"},                         // an empty turn of a repeat is not taken
        {"[0-9a-f]{4}", "1c4e5 ffff", "0-4 6-10"},
        {"z", "abc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.line);
        TextPattern pattern = compiled(c.pattern);
        EXPECT_EQ(c.spans, spans(pattern, c.line));
        EXPECT_EQ(c.spans, spans(pattern, c.line)) << "a second time, the automaton's table kept";
    }
    TextPattern plain = TextPattern::plain("ab");
    EXPECT_EQ("0-2 4-6", spans(plain, "abxxab"));
}

// Lines a backtracking search tries in exponentially many ways, or recurses
// on per byte, as long as a line is looked at: each is looked through, and
// a match at the line's end is found whole. A pattern of many states
// stepped over many matches too.
TEST(TextPattern, HostileLinesAreLookedThroughOnce)
{
    const std::string as(512, 'a');
    const struct {
        const char* pattern;
        std::string line;
        std::string spans;
    } cases[] = {
        {"(a+)+b", as, ""},
        {"(a+)+b", as + "b", "0-513:0-512"},
        {"(a|aa)*c", as, ""},
        {"(a*)*(a*)*c", as, ""},
        {"(?:a|b)*$", as, "0-512 512-512"},             // and the empty one after it
        {"(\\w+\\s?)+z", as, ""},
        {"(?:a{1000}){9}", as, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        TextPattern pattern = compiled(c.pattern);
        EXPECT_EQ(c.spans, spans(pattern, c.line));
    }
    // Each match might be the start of a longer one, up to the line's end.
    TextPattern longer = compiled("a(?:a{0,900}b)?");
    EXPECT_EQ(as.size(), longer.matches_in_line(as).size());
    EXPECT_EQ("0-513 513-515", spans(longer, as + "bab"));
}

// A small random pattern over a, b, c, in the syntax both this and a
// backtracking engine read alike.
class RandomPattern {
public:
    explicit RandomPattern(unsigned seed) : seed_(seed) {}

    unsigned next(unsigned below)
    {
        seed_ = seed_ * 1103515245 + 12345;
        return (seed_ >> 16) % below;
    }

    std::string part(int depth)
    {
        switch (depth > 2 ? next(4) : next(9)) {
        case 0: return std::string(1, "abc"[next(3)]);
        case 1: return next(2) ? "." : "[ab]";
        case 2: return "[^a]";
        case 3: return std::string(1, "abc"[next(3)]) + std::string(1, "abc"[next(3)]);
        case 4: return part(depth + 1) + part(depth + 1);
        case 5: return "(?:" + part(depth + 1) + "|" + part(depth + 1) + ")";
        default: {
            // A repeat of what can be empty: the engines differ on its empty turns.
            std::string repeated = part(depth + 1);
            if (std::regex_match("", std::regex(repeated, std::regex::ECMAScript))) {
                repeated += std::string(1, "abc"[next(3)]);
            }
            static const char* const repeats[] = {"*", "+", "?", "{1,2}", "{2}"};
            return "(?:" + repeated + ")" + repeats[next(5)] + (next(3) == 0 ? "?" : "");
        }
        }
    }

    std::string line()
    {
        std::string text(next(14), 'a');
        for (char& c : text) {
            c = "aabbc"[next(5)];
        }
        return text;
    }

private:
    unsigned seed_;
};

// Against a backtracking engine, which tries the ways in the order the
// pattern prefers them: the same matches, and the same first group where it
// is not repeated. Patterns that match nothing empty only: the engines
// differ in what follows an empty match, and in a repeat's empty turns.
TEST(TextPattern, ALinesMatchesAreThoseABacktrackingSearchFinds)
{
    RandomPattern random(2027);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        const bool grouped = random.next(2) == 0;
        const std::string source =
            grouped ? random.part(1) + "(" + random.part(1) + ")" + random.part(2) : random.part(0);
        const std::regex oracle(source, std::regex::ECMAScript);
        if (std::regex_search("", oracle)) {
            continue;
        }
        TextPattern pattern = compiled(source);
        for (int i = 0; i < 4; ++i) {
            const std::string line = random.line();
            std::string expected;
            for (auto it = std::sregex_iterator(line.begin(), line.end(), oracle); it != std::sregex_iterator(); ++it) {
                expected += expected.empty() ? "" : " ";
                expected += std::to_string(it->position(0)) + "-" + std::to_string(it->position(0) + it->length(0));
                if (grouped) {
                    expected += ":" + std::to_string(it->position(1)) + "-" + std::to_string(it->position(1) + it->length(1));
                }
            }
            ASSERT_EQ(expected, spans(pattern, line)) << source << " on \"" << line << "\"";
            ++compared;
        }
    }
    EXPECT_GT(compared, 4000) << "most patterns were compared";
}

}  // namespace
