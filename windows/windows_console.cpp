#include "windows_console.h"

#include "console_text.h"
#include "key_bytes.h"
#include "keyboard.h"

#include <algorithm>
#include <climits>
#include <conio.h>
#include <cstdio>

namespace {

constexpr int kNameBufferSize = 80;  // 79 characters and the terminator
constexpr DWORD kBriskLookMilliseconds = 5;
constexpr DWORD kIdleLookMilliseconds = 40;
constexpr int kBriskLooks = 100;  // about half a second
constexpr int64_t kKeyLookMilliseconds = 5;

// A name longer than the buffer: the rest of the typed line is thrown away,
// so the next Ctrl-U waits for a name of its own.
void drop_rest_of_line(const char* name)
{
    for (const char* at = name; *at != '\0'; ++at) {
        if (*at == '\n') {
            return;
        }
    }
    int c;
    do {
        c = std::getchar();
    } while (c != '\n' && c != EOF);
}

}  // namespace

long WindowsConsole::read_keys(uint8_t* into, size_t most)
{
    if (most == 0 || !key_waiting()) {
        return kNothingNow;
    }
    const size_t taken = take_keys(into, most);
    return taken == 0 && shell_gone() ? kEnded : static_cast<long>(taken);
}

long WindowsConsole::show(const uint8_t* bytes, size_t count)
{
    if (const int requests = cursor_requests(bytes, count)) {
        cursor_report_asked(requests);
    }
    write_board_bytes(reinterpret_cast<const char*>(bytes), count);
    return static_cast<long>(count);
}

// One console write for the lot; a NUL answer, which would end the text,
// goes out on its own.
void WindowsConsole::show_answers(const uint8_t* bytes, size_t count)
{
    const std::string answers(reinterpret_cast<const char*>(bytes), count);
    if (answers_on_standard_output_) {
        std::fwrite(answers.data(), 1, answers.size(), stdout);
        std::fflush(stdout);
        return;
    }
    size_t start = 0;
    while (start < answers.size()) {
        const size_t nul = std::min(answers.find('\0', start), answers.size());
        _cputs(answers.substr(start, nul - start).c_str());
        if (nul < answers.size()) {
            _putch(0);
        }
        start = nul + 1;
    }
}

bool WindowsConsole::messages_redrawn() const
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// "Não" readable on a console, whatever its code page.
void WindowsConsole::message(const std::string& text)
{
    print_latin1(stderr, text.c_str());
}

std::string WindowsConsole::ask_line(const std::string& prompt)
{
    std::fputs(prompt.c_str(), stdout);
    std::fflush(stdout);
    keyboard_lines(true);  // the name is typed with echo and editing
    char name[kNameBufferSize] = "";
    const bool read = std::fgets(name, sizeof name, stdin) != nullptr;
    if (read) {
        drop_rest_of_line(name);
    }
    keyboard_lines(false);
    return read ? name : "";
}

void WindowsConsole::raw(bool on)
{
    if (on) {
        prepare_keyboard();
    }
    keyboard_raw(on);
}

bool StandardOutputMode::get_mode(uint32_t& mode)
{
    DWORD got = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &got) == 0) {
        return false;
    }
    mode = got;
    return true;
}

bool StandardOutputMode::set_mode(uint32_t mode)
{
    return SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), mode) != 0;
}

int64_t WindowsClock::now()
{
    return static_cast<int64_t>(GetTickCount64());
}

void WindowsClock::sleep(int milliseconds)
{
    Sleep(static_cast<DWORD>(milliseconds));
}

bool PollingWaiter::key_look_due() const
{
    return clock_.now() - last_key_look_ >= kKeyLookMilliseconds;
}

DWORD PollingWaiter::look_interval() const
{
    return quiet_looks_ < kBriskLooks ? kBriskLookMilliseconds : kIdleLookMilliseconds;
}

Events PollingWaiter::wait(const Events& wanted, int milliseconds)
{
    const int64_t deadline = milliseconds < 0 ? INT64_MAX : clock_.now() + milliseconds;
    // The port alone (an upload's answer): one read that ends when a byte comes.
    if (!wanted.keys && wanted.line_bytes && milliseconds > 0) {
        Events found;
        found.line_room = wanted.line_room;
        found.line_bytes = port_.wait_for_bytes(milliseconds);
        return found;
    }
    for (;;) {
        Events found;
        found.console_room = wanted.console_room;  // standard output takes all at once
        found.line_room = wanted.line_room;        // so does the port
        found.line_bytes = wanted.line_bytes && port_.has_news();
        if (found.line_bytes) {
            quiet_looks_ = 0;
        }
        // Keys that came at the last look may have more behind them (a paste
        // read a batch at a time): looked for again at once.
        if (wanted.keys && (!found.line_bytes || key_look_due() || keys_at_last_look_)) {
            last_key_look_ = clock_.now();
            found.keys = key_waiting();
            keys_at_last_look_ = found.keys;
            if (found.keys) {
                quiet_looks_ = 0;
            } else if (found.line_bytes) {
                wait_for_key(0);  // only looks
            }
        }
        const int64_t now = clock_.now();
        if (found.any() || now >= deadline) {
            return found;
        }
        const int64_t left = deadline - now;
        if (!wanted.keys) {
            found.line_bytes = wanted.line_bytes && port_.wait_for_bytes(static_cast<int>(std::min<int64_t>(left, INT_MAX)));
            if (!wanted.line_bytes) {
                clock_.sleep(static_cast<int>(std::min<int64_t>(left, INT_MAX)));
            }
            return found;
        }
        if (wanted.line_bytes) {
            wait_for_key(static_cast<DWORD>(std::min<int64_t>(left, look_interval())));
            quiet_looks_ = std::min(quiet_looks_ + 1, kBriskLooks);
        } else {
            wait_for_key(static_cast<DWORD>(std::min<int64_t>(left, INT_MAX)));
        }
    }
}
