#pragma once
// The terminal: board bytes to the console, keys to the board.

#include <windows.h>

// Waits for the board and the keyboard together until Ctrl-X. What has
// arrived from the board is shown with one write; keys go to the board one
// at a time. Ctrl-R pulses DTR; Ctrl-U asks for a HEX file and uploads it.
void terminal_loop(HANDLE port);
