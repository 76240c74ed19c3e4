#pragma once
// The console keyboard: key events read from the console input a batch at a
// time and turned into the bytes the board gets. Asking the console is dear
// under Wine (each question goes to another process), so it is asked only
// once its input handle has been signaled, and a paste is read in a few
// questions rather than one per key.

#include <cstddef>
#include <cstdint>
#include <windows.h>

// How keys turn into bytes (key_bytes.h). By default a key without a
// character (an arrow, a function key) goes out as the two codes _getch gives
// for it, Backspace as 0x08, and characters in the console's input code page.
// `vt_keys`: those keys as a Linux console's escape sequences, Backspace as
// 0x7F. `utf8`: characters as UTF-8. Esc and Alt alike in both.
void use_key_modes(bool vt_keys, bool utf8);

// Raw keys: the console's processed input off, so Ctrl-C is a key (0x03)
// rather than the end of the program, and Ctrl-Break gives 0x03 too. Off
// again (`on` false): keys still waiting are dropped, so that none reaches
// the shell, and the input's mode is put back.
void keyboard_raw(bool on);

// The mode the keyboard had before keyboard_raw, for reading a line (a file
// name) with echo and editing, and back to raw after.
void keyboard_lines(bool on);

// True when keys wait to be taken. Console events that are no key (key
// releases, mouse, focus, window size) are dropped on the way.
bool key_waiting();

// True once every other process that shared the console at start (the
// shell that ran the program) has gone: then no one is at the keyboard.
// key_waiting is true from then on, for the reader to find out.
bool shell_gone();

// Takes up to `most` bytes of the waiting keys: the count, 0 when none wait.
size_t take_keys(uint8_t* into, size_t most);

// Sleeps until a key comes, or `milliseconds` at most (0: only looks).
// Without a console this is a plain sleep.
void wait_for_key(DWORD milliseconds);

// The board asked the console where its cursor is, `requests` times: the
// answer wine hands on as an F3 press within a second is not a key.
void cursor_report_asked(int requests);

// Wine hands keys to the console only once its input has been looked at; on
// Windows this is harmless. Call once at start-up.
void prepare_keyboard();
