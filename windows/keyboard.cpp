#include "keyboard.h"

#include "key_bytes.h"

#include <atomic>
#include <string>

namespace {

constexpr DWORD kRecordsAtOnce = 1024;
constexpr uint8_t kCtrlC = 0x03;

struct KeyboardState {
    bool input_signaled = true;  // the console input was signaled when last looked at
    std::string pending;         // bytes of keys read and not yet taken
    bool vt_keys = false;
    bool utf8 = false;
    wchar_t high_surrogate = 0;  // the first half of a character beyond 0xFFFF
    UINT code_page = CP_ACP;     // the console's input code page, asked once a batch
    DWORD saved_mode = 0;
    bool raw = false;
    bool shared_at_start = false;  // other processes (the shell) had the console
    DWORD shell_look_due = 0;      // GetTickCount of the next look after a Ctrl-C
    bool shell_gone = false;
    int cursor_reports_due = 0;  // answers to the board's ESC [ 6 n not yet come
    ULONGLONG cursor_asked_at = 0;
};
constexpr ULONGLONG kCursorReportMilliseconds = 1000;
KeyboardState state;

// Set by the console's control handler, which runs on a thread of its own.
std::atomic<bool> break_pressed{false};

// Wine's cmd ends at a Ctrl-C instead of waiting for its child, which would
// go on holding the port and taking the shell's keys: for a while after
// each Ctrl-C the console is asked who still shares it.
constexpr DWORD kShellWatchMilliseconds = 2000;
constexpr DWORD kShellLookMilliseconds = 100;
DWORD ctrl_c_at = 0;

DWORD console_processes()
{
    DWORD ids[4];
    return GetConsoleProcessList(ids, 4);
}

void look_for_the_shell()
{
    const DWORD now = GetTickCount();
    if (!state.shared_at_start || state.shell_gone || now - ctrl_c_at > kShellWatchMilliseconds ||
        static_cast<LONG>(now - state.shell_look_due) < 0) {
        return;
    }
    state.shell_look_due = now + kShellLookMilliseconds;
    state.shell_gone = console_processes() == 1;
}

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
    if (character == 0) {
        return "";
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

KeyPress key_press(const KEY_EVENT_RECORD& key)
{
    const DWORD held = key.dwControlKeyState;
    const bool ctrl = (held & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    const bool alt = (held & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    KeyPress press{key.wVirtualKeyCode, character_bytes(key.uChar.UnicodeChar)};
    // Ctrl and Alt together are AltGr on many keyboards: its character as it is.
    press.alt = alt && !(ctrl && !press.character.empty());
    press.ctrl = ctrl;
    press.shift = (held & SHIFT_PRESSED) != 0;
    return press;
}

// Wine reads a terminal's ESC [ row ; column R as F3 (xterm's F3 with
// modifiers looks alike), the column taken for the modifiers (column 3 is
// Alt): soon after the board asked for one, any F3 is that.
bool is_cursor_report(const KEY_EVENT_RECORD& key)
{
    if (key.wVirtualKeyCode != VK_F3 || state.cursor_reports_due == 0) {
        return false;
    }
    if (GetTickCount64() - state.cursor_asked_at > kCursorReportMilliseconds) {
        state.cursor_reports_due = 0;
        return false;
    }
    --state.cursor_reports_due;
    return true;
}

// Turns the key presses waiting in the console input into bytes, and takes
// them from the input.
void read_key_batch()
{
    static INPUT_RECORD records[kRecordsAtOnce];
    DWORD count = 0;
    if (!PeekConsoleInputW(console_input(), records, kRecordsAtOnce, &count) || count == 0) {
        return;
    }
    ReadConsoleInputW(console_input(), records, count, &count);
    // Each question to the console is a round trip under Wine: once a
    // batch, not once a key.
    state.code_page = GetConsoleCP();
    std::string batch;
    for (DWORD used = 0; used < count; ++used) {
        const INPUT_RECORD& record = records[used];
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown ||
            is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
            continue;
        }
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (is_cursor_report(key)) {
            continue;
        }
        const std::string bytes = key_bytes(key_press(key), state.vt_keys);
        for (WORD times = key.wRepeatCount > 0 ? key.wRepeatCount : 1; times > 0; --times) {
            batch += bytes;
        }
    }
    drop_terminal_answers(batch);
    state.pending += batch;
}

}  // namespace

void cursor_report_asked(int requests)
{
    state.cursor_reports_due += requests;
    state.cursor_asked_at = GetTickCount64();
}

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
        state.shared_at_start = console_processes() > 1;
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
        ctrl_c_at = GetTickCount();
        state.shell_look_due = ctrl_c_at;
    }
    look_for_the_shell();
    if (!state.pending.empty() || state.shell_gone) {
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

bool shell_gone()
{
    return state.shell_gone;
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
