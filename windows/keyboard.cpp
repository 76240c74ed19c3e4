#include "keyboard.h"

#include <atomic>
#include <conio.h>
#include <string>

namespace {

constexpr DWORD kRecordsAtOnce = 1024;
constexpr uint8_t kCtrlC = 0x03;
constexpr wchar_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7F;

struct KeyboardState {
    bool input_signaled = true;  // the console input was signaled when last looked at
    std::string pending;         // bytes of keys read and not yet taken
    bool vt_keys = false;
    bool utf8 = false;
    wchar_t high_surrogate = 0;  // the first half of a character beyond 0xFFFF
    UINT code_page = CP_ACP;     // the console's input code page, asked once a batch
    DWORD saved_mode = 0;
    bool raw = false;
};
KeyboardState state;

// Set by the console's control handler, which runs on a thread of its own.
std::atomic<bool> break_pressed{false};

// The keys a Linux console sends as escape sequences.
struct VtKey {
    WORD virtual_key;
    const char* sequence;
};
const VtKey kVtKeys[] = {
    {VK_UP, "\x1b[A"},     {VK_DOWN, "\x1b[B"},    {VK_RIGHT, "\x1b[C"},   {VK_LEFT, "\x1b[D"},
    {VK_HOME, "\x1b[1~"},  {VK_INSERT, "\x1b[2~"}, {VK_DELETE, "\x1b[3~"}, {VK_END, "\x1b[4~"},
    {VK_PRIOR, "\x1b[5~"}, {VK_NEXT, "\x1b[6~"},   {VK_F1, "\x1b[[A"},     {VK_F2, "\x1b[[B"},
    {VK_F3, "\x1b[[C"},    {VK_F4, "\x1b[[D"},     {VK_F5, "\x1b[[E"},     {VK_F6, "\x1b[17~"},
    {VK_F7, "\x1b[18~"},   {VK_F8, "\x1b[19~"},    {VK_F9, "\x1b[20~"},    {VK_F10, "\x1b[21~"},
    {VK_F11, "\x1b[23~"},  {VK_F12, "\x1b[24~"},
};

constexpr DWORD kCookedOnly = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

HANDLE console_input()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

bool input_is_console()
{
    static const bool console = [] {
        DWORD mode = 0;
        return GetConsoleMode(console_input(), &mode) != 0;
    }();
    return console;
}

BOOL WINAPI on_console_control(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        break_pressed = true;
        return TRUE;
    }
    return FALSE;
}

bool is_modifier(WORD virtual_key)
{
    switch (virtual_key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
    case VK_LWIN: case VK_RWIN: case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL:
    case VK_LMENU: case VK_RMENU:
        return true;
    default:
        return false;
    }
}

const char* vt_sequence(WORD virtual_key)
{
    for (const VtKey& key : kVtKeys) {
        if (key.virtual_key == virtual_key) {
            return key.sequence;
        }
    }
    return nullptr;
}

// One character as the board gets it: UTF-8, or the console's input code page.
std::string encoded(const wchar_t* character, int length)
{
    const UINT code_page = state.utf8 ? CP_UTF8 : state.code_page;
    char bytes[8];
    const int count = WideCharToMultiByte(code_page, 0, character, length, bytes, sizeof bytes, nullptr, nullptr);
    return std::string(bytes, count > 0 ? static_cast<size_t>(count) : 0);
}

std::string character_bytes(wchar_t character)
{
    if (state.vt_keys && character == kBackspace) {
        return std::string(1, static_cast<char>(kDelete));
    }
    if (character >= 0xD800 && character < 0xDC00) {
        state.high_surrogate = character;
        return "";
    }
    if (character >= 0xDC00 && character < 0xE000 && state.high_surrogate != 0) {
        const wchar_t pair[2] = {state.high_surrogate, character};
        state.high_surrogate = 0;
        return encoded(pair, 2);
    }
    return encoded(&character, 1);
}

// A key without a character, as _getch gives it: two codes.
std::string getch_codes()
{
    std::string codes(1, static_cast<char>(_getch()));
    codes.push_back(static_cast<char>(_getch()));
    return codes;
}

// Turns the key presses at the front of the console input into bytes and
// takes them from the input. A key that only _getch knows how to tell is
// left to it, on its own.
void read_key_batch()
{
    static INPUT_RECORD records[kRecordsAtOnce];
    DWORD count = 0;
    if (!PeekConsoleInputW(console_input(), records, kRecordsAtOnce, &count) || count == 0) {
        return;
    }
    // Each question to the console is a round trip under Wine: once a
    // batch, not once a key.
    state.code_page = GetConsoleCP();
    DWORD used = 0;
    for (; used < count; ++used) {
        const INPUT_RECORD& record = records[used];
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) {
            continue;
        }
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        std::string bytes;
        if (key.uChar.UnicodeChar != 0) {
            bytes = character_bytes(key.uChar.UnicodeChar);
        } else if (is_modifier(key.wVirtualKeyCode)) {
            continue;
        } else if (state.vt_keys) {
            const char* sequence = vt_sequence(key.wVirtualKeyCode);
            bytes = sequence != nullptr ? sequence : "";
        } else {
            if (used == 0) {
                state.pending += getch_codes();
                return;
            }
            break;
        }
        for (WORD times = key.wRepeatCount > 0 ? key.wRepeatCount : 1; times > 0; --times) {
            state.pending += bytes;
        }
    }
    ReadConsoleInputW(console_input(), records, used, &count);
}

}  // namespace

void use_key_modes(bool vt_keys, bool utf8)
{
    state.vt_keys = vt_keys;
    state.utf8 = utf8;
}

void keyboard_raw(bool on)
{
    if (!input_is_console() || on == state.raw) {
        return;
    }
    const HANDLE input = console_input();
    if (on) {
        GetConsoleMode(input, &state.saved_mode);
        SetConsoleMode(input, state.saved_mode & ~kCookedOnly);
        SetConsoleCtrlHandler(on_console_control, TRUE);
    } else {
        FlushConsoleInputBuffer(input);
        SetConsoleMode(input, state.saved_mode);
        SetConsoleCtrlHandler(on_console_control, FALSE);
    }
    state.raw = on;
}

void keyboard_lines(bool on)
{
    if (input_is_console() && state.raw) {
        SetConsoleMode(console_input(), on ? state.saved_mode : state.saved_mode & ~kCookedOnly);
    }
}

void prepare_keyboard()
{
    INPUT_RECORD record;
    DWORD count = 0;
    PeekConsoleInputW(console_input(), &record, 1, &count);
}

bool key_waiting()
{
    if (break_pressed.exchange(false)) {
        state.pending.push_back(static_cast<char>(kCtrlC));
    }
    if (!state.pending.empty()) {
        return true;
    }
    if (!input_is_console() || !state.input_signaled) {
        return false;
    }
    read_key_batch();
    state.input_signaled = !state.pending.empty();  // more may wait behind them
    return !state.pending.empty();
}

size_t take_keys(uint8_t* into, size_t most)
{
    const size_t count = state.pending.size() < most ? state.pending.size() : most;
    state.pending.copy(reinterpret_cast<char*>(into), count);
    state.pending.erase(0, count);
    return count;
}

void wait_for_key(DWORD milliseconds)
{
    if (!input_is_console()) {
        Sleep(milliseconds);
        return;
    }
    if (!state.pending.empty()) {
        return;
    }
    state.input_signaled = WaitForSingleObject(console_input(), milliseconds) == WAIT_OBJECT_0;
}
