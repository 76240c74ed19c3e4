#include "keyboard.h"

#include <conio.h>

namespace {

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
    if (_kbhit()) {
        return true;
    }
    if (input_is_console()) {
        drop_events_that_are_no_key(console_input());
    }
    return false;
}

KeyWait keyboard_wait()
{
    KeyWait wait;
    if (!input_is_console()) {
        return wait;
    }
    if (input_is_empty(console_input())) {
        wait.input = console_input();
    } else {
        wait.look_again_soon = true;
    }
    return wait;
}
