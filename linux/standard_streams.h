#pragma once

#include <sys/stat.h>
// The process's own descriptors, made safe before the port is opened.

// Opens /dev/null on any of descriptors 0 to 2 that is closed, so that the
// port never takes their place and the program's messages never reach the
// board; ignores SIGPIPE, so that a message to a reader that has gone fails
// instead of ending the program with the keyboard raw.
void guard_standard_descriptors();

// The board's bytes are written to descriptor 0, the keyboard's terminal:
// opened read-only (`< /dev/tty`), it is opened again for reading and writing.
// Returns false, with a message, when that can't be done.
bool make_console_writable();

// True when `path` names the terminal this program runs on (the terminal of
// its standard input, output or error, its controlling terminal, or
// /dev/tty): Ctrl-X could never reach the program, and the line's settings
// would be left on the user's terminal.
bool is_own_console(const char* path);
// The same for a device already looked at (stat or fstat).
bool is_own_console_device(const struct stat& info);
