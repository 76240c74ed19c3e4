#pragma once
// The console keyboard, read through the C runtime's _kbhit/_getch, and
// waited for through the console input handle.

#include <windows.h>

// Wine hands keys to _kbhit only once the console input has been looked at;
// on Windows this is harmless. Call once at start-up.
void prepare_keyboard();

// True when _getch has a key to give at once. Console events that can never
// be a key (key releases, mouse, focus, window size) are dropped from the
// front of the input, so the input is signaled only while a key may wait.
bool key_waiting();

struct KeyWait {
    HANDLE input = nullptr;        // signaled when a key comes; nullptr: nothing to wait on
    bool look_again_soon = false;  // see keyboard_wait
};

// How to wait for the next key, once key_waiting() has said none waits. A
// press that _kbhit doesn't count (Wine's arrow keys: they go out with the
// next key) keeps the input signaled, so then the keyboard must be looked at
// again after a short while instead. Without a console there are no keys.
KeyWait keyboard_wait();
