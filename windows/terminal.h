#pragma once
// The polling terminal: board bytes to the console, keys to the board.

#include <windows.h>

// Wine hands keys to _kbhit only once the console input has been looked at;
// on Windows this is harmless. Call once at start-up.
void prepare_keyboard();

// Polls the port (about 1 ms per read) and the keyboard until Ctrl-X.
// Ctrl-R pulses DTR; Ctrl-U asks for a HEX file and uploads it.
void terminal_loop(HANDLE port);
