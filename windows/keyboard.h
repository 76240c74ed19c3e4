#pragma once
// The console keyboard, read through the C runtime's _kbhit/_getch and
// waited for through the console input handle. Asking the console itself is
// dear under Wine (each question goes to another process), so it is asked
// only once its input handle has been signaled.

#include <windows.h>

// Wine hands keys to _kbhit only once the console input has been looked at;
// on Windows this is harmless. Call once at start-up.
void prepare_keyboard();

// True when _getch has a key to give at once. Console events that can never
// be a key (key releases, mouse, focus, window size) are dropped from the
// front of the input, so the input stays signaled only while a key waits.
bool key_waiting();

// Takes the waiting key, as _getch gives it.
int take_key();

// Sleeps until a key comes, or `milliseconds` at most (0: only looks).
// Without a console, or while a press that Wine's _kbhit doesn't count heads
// the input (its arrow keys: they go out with the next key), this is a plain
// sleep.
void wait_for_key(DWORD milliseconds);
