#pragma once
// HEX upload: one record line at a time, each answered by one byte.

#include <windows.h>

// Sends the Intel HEX file `path` through the open port `port`, every byte
// of it. A line longer than 255 characters goes in pieces of 255, and every
// piece, the last one too, gets its own answer. After each piece the board's
// one-byte answer (waited for up to 5 s) is shown on the console; "." asks
// for the next piece. An "E" answer, and an empty file, are told on standard
// error at the end. Returns 0 when the upload came to an end (end-of-file
// record, end of the file, a line that isn't a record, an answer other than
// "."), -1 when the file can't be opened or the board doesn't answer.
int envia_hex(const char* path, HANDLE port);
