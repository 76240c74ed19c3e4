// quorvane's keys as the board gets them: Esc on its own, Alt as ESC and the
// key, keys without a character in either mode, and a terminal's answers
// that a console hands on as key presses.

#include "key_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint16_t kEsc = 0x1B, kBack = 0x08, kF1 = 0x70, kF5 = 0x74, kF11 = 0x7A, kUp = 0x26, kDel = 0x2E,
                   kX = 0x58, kPause = 0x13;

struct KeyCase {
    const char* name;
    KeyPress key;
    std::string plain;  // in the default mode
    std::string vt;     // with --vt-keys
};

KeyPress with(uint16_t virtual_key, std::string character, bool alt = false, bool ctrl = false, bool shift = false)
{
    KeyPress key{virtual_key, std::move(character)};
    key.alt = alt;
    key.ctrl = ctrl;
    key.shift = shift;
    return key;
}

const KeyCase kKeys[] = {
    // Wine gives Esc no character, and Esc Esc as Alt-Esc.
    {"Esc", with(kEsc, ""), "\x1B", "\x1B"},
    {"Esc with its character", with(kEsc, "\x1B"), "\x1B", "\x1B"},
    {"Esc Esc", with(kEsc, "\x1B", true), "\x1B\x1B", "\x1B\x1B"},
    {"Alt-x", with(kX, "x", true), "\x1Bx", "\x1Bx"},
    {"Ctrl-X", with(kX, "\x18", false, true), "\x18", "\x18"},
    {"x", with(kX, "x"), "x", "x"},
    {"Backspace", with(kBack, "\x08"), "\x08", "\x7F"},
    {"Alt-Backspace", with(kBack, "\x08", true), "\x1B\x08", "\x1B\x7F"},
    {"F1", with(kF1, ""), std::string("\x00\x3B", 2), "\x1B[[A"},
    {"F5", with(kF5, ""), std::string("\x00\x3F", 2), "\x1B[[E"},
    {"Shift-F5", with(kF5, "", false, false, true), std::string("\x00\x58", 2), "\x1B[[E"},
    {"Ctrl-F5", with(kF5, "", false, true), std::string("\x00\x62", 2), "\x1B[[E"},
    {"Alt-F5", with(kF5, "", true), std::string("\x00\x6C", 2), "\x1B\x1B[[E"},
    {"F11", with(kF11, ""), "\xE0\x85", "\x1B[23~"},
    {"Alt-F11", with(kF11, "", true), "\xE0\x8B", "\x1B\x1B[23~"},
    {"Up", with(kUp, ""), "\xE0\x48", "\x1B[A"},
    {"Ctrl-Up", with(kUp, "", false, true), "\xE0\x8D", "\x1B[A"},
    {"Alt-Up", with(kUp, "", true), std::string("\x00\x98", 2), "\x1B\x1B[A"},
    {"Delete", with(kDel, ""), "\xE0\x53", "\x1B[3~"},
    {"Pause: nothing, nothing held", with(kPause, ""), "", ""},
};

TEST(QuorvaneKeys, EachKeySendsItsBytesInEitherMode)
{
    for (const KeyCase& c : kKeys) {
        EXPECT_EQ(key_bytes(c.key, false), c.plain) << c.name;
        EXPECT_EQ(key_bytes(c.key, true), c.vt) << c.name << " with --vt-keys";
    }
}

TEST(QuorvaneKeys, TerminalAnswersAreNotTyped)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\x1B[>84;0;0c", ""},                  // tmux's secondary attributes
        {"a\x1B[?1;2cb", "ab"},                 // a VT100's primary ones
        {"\x1B[12;40R:wq\r", ":wq\r"},          // a cursor report
        {"\x1B[A\x1B[>0;95;0c\x1B[B", "\x1B[A\x1B[B"},  // between arrows
        // Typed keys that look alike stay.
        {"\x1B[c", "\x1B[c"},
        {"\x1B[12R", "\x1B[12R"},
        {"\x1B[?", "\x1B[?"},
        {"\x1B\x1B[>1c", "\x1B"},
    };
    for (const auto& c : cases) {
        std::string keys = c.first;
        drop_terminal_answers(keys);
        EXPECT_EQ(keys, c.second) << testing::PrintToString(c.first);
    }
}

TEST(QuorvaneKeys, TheBoardsCursorRequestsAreCounted)
{
    const std::pair<std::string, int> cases[] = {
        {"\x1B[6n", 1}, {"vim\x1B[6n\x1B[?u\x1B[6n", 2}, {"\x1B[5n", 0}, {"\x1B[6", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, cursor_requests(reinterpret_cast<const uint8_t*>(c.first.data()), c.first.size()))
            << testing::PrintToString(c.first);
    }
}

}  // namespace
