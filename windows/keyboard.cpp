#include "keyboard.h"

#include <conio.h>

namespace {

// Whether the console input was signaled when last looked at.
bool input_signaled = true;
// The input holds a press that isn't a key for _kbhit.
bool uncounted_press = false;
// After the first of a key's two codes the C runtime holds the second, which
// the console input doesn't show.
bool second_code_due = false;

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

bool is_key_press(const INPUT_RECORD& record)
{
    return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown;
}

// _getch skips these too; left in place they would keep the input signaled.
void drop_events_that_are_no_key(HANDLE input)
{
    INPUT_RECORD record;
    DWORD count = 0;
    while (PeekConsoleInputA(input, &record, 1, &count) && count == 1 && !is_key_press(record)) {
        ReadConsoleInputA(input, &record, 1, &count);
    }
}

bool input_is_empty(HANDLE input)
{
    DWORD count = 0;
    return GetNumberOfConsoleInputEvents(input, &count) && count == 0;
}

}  // namespace

void prepare_keyboard()
{
    INPUT_RECORD record;
    DWORD count = 0;
    PeekConsoleInputA(console_input(), &record, 1, &count);
}

bool key_waiting()
{
    if (!input_is_console() || !(input_signaled || second_code_due)) {
        return false;
    }
    if (_kbhit()) {
        return true;
    }
    drop_events_that_are_no_key(console_input());
    uncounted_press = !input_is_empty(console_input());
    input_signaled = false;
    return false;
}

int take_key()
{
    const int key = _getch();
    second_code_due = !second_code_due && (key == 0x00 || key == 0xE0);
    input_signaled = true;  // more keys may wait
    return key;
}

void wait_for_key(DWORD milliseconds)
{
    if (!input_is_console()) {
        Sleep(milliseconds);
        return;
    }
    if (uncounted_press) {
        Sleep(milliseconds);
        milliseconds = 0;
    }
    input_signaled = WaitForSingleObject(console_input(), milliseconds) == WAIT_OBJECT_0;
}
