// What an expect waits for: plain texts and regular expressions, where a
// match ends, the same whichever pieces the bytes come in, patterns that
// are refused and why, and board output that makes a backtracking search
// recurse or run for ever.

#include "scripts/text_pattern.h"

#include <gtest/gtest.h>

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

}  // namespace
