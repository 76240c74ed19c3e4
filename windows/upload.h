#pragma once
// HEX upload: one record line at a time, each answered by one byte.

#include <windows.h>

// Sends the Intel HEX file `path` through `port`. After each line the board's
// one-byte answer is shown on the console; "." asks for the next line.
// Returns 0 when the upload came to an end (end-of-file record, end of the
// file, a line that isn't a record, an answer other than "."), -1 when the
// file can't be opened or the board doesn't answer.
int envia_hex(const char* path, HANDLE port);
