#pragma once

#include <cstdio>

// Opens a host file as fopen would with `mode` ("r", "rb": reading; "w",
// "wb": writing, created or truncated), but only a regular file or /dev/null,
// and without ever waiting: a FIFO, a terminal or another device is refused
// before it can block the program or be disturbed by an open.
// Returns the stream, or nullptr with errno set: EISDIR for a directory,
// ENODEV for anything else that is not a file, or the error of the open.
FILE* open_host_file(const char* path, const char* mode);
