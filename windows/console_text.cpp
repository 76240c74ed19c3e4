/*
 * Board bytes go straight to the standard output handle, whatever it leads to, while the program's
 * own messages are widened for WriteConsoleW on a console and pass through stdio otherwise.
 */
#include "console_text.h"

#include <conio.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

HANDLE handle_of(FILE* stream)
{
    return GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// Latin-1 is the first 256 code points: each byte is its own character.
std::wstring from_latin1(const char* text)
{
    std::wstring wide;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at == '\n') {
            wide.push_back(L'\r');
        }
        // Through unsigned char first: where char is signed, \xE3 would otherwise widen to 0xFFE3
        // instead of 0x00E3.
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*at)));
    }
    return wide;
}

void write_console_latin1(HANDLE console, const char* text)
{
    const std::wstring wide = from_latin1(text);
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

}  // namespace

void write_board_bytes(const char* bytes, size_t count)
{
    // Static so that its capacity is reused from call to call; calls must not overlap.
    static std::vector<char> shown;
    shown.clear();
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') {
            shown.push_back('\r');
        }
        shown.push_back(bytes[i]);
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), shown.data(), static_cast<DWORD>(shown.size()), &written, nullptr);
}

void print_latin1(FILE* stream, const char* text)
{
    // Text still in the stream's buffer must come out first, since WriteConsoleW below goes round
    // that buffer.
    std::fflush(stream);
    const HANDLE handle = handle_of(stream);
    if (!is_console(handle)) {
        std::fputs(text, stream);
        std::fflush(stream);
        return;
    }
    write_console_latin1(handle, text);
}

void hold_own_window_for_a_key()
{
    DWORD processes[2];
    // The count returned may exceed the array's size, so 1 means this program is alone on the
    // console; 0, a failure, also returns without waiting.
    if (GetConsoleProcessList(processes, 2) != 1 || !is_console(GetStdHandle(STD_INPUT_HANDLE))) {
        return;
    }
    // On the window itself: standard error may go to a file.
    const HANDLE window = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    write_console_latin1(window, "Tecle algo para fechar.\n");
    CloseHandle(window);
    _getch();
}
