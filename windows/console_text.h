#pragma once
// What goes to the console: the board's bytes as they came, and the
// program's own messages, which are Latin-1 text.

#include <cstddef>
#include <cstdio>

// The board's bytes on standard output, each LF as CR LF, in one write: under
// Wine each console write is a round trip to the console's process, so one
// call per byte (as the C runtime's text mode makes to a console) shows
// fewer bytes a second than a board sends at 115200 baud. Whatever the code
// page, the bytes reach the console unchanged.
void write_board_bytes(const char* bytes, size_t count);

// The program's own Latin-1 `text` (as "N\xE3o responde...\n") on `stream`
// (stdout or stderr). On a console it shows as the characters meant, whatever
// the console's code page ("Não", not "NÒo" under code page 850); to a file
// or a pipe the bytes go unchanged, in the stream's text mode.
void print_latin1(FILE* stream, const char* text);

// Started by a double-click, the program has a console window of its own,
// which closes as the program ends: after an error, wait for a key first so
// the message can be read. Started from a command prompt (which shares the
// console), or with the keyboard redirected, it returns at once.
void hold_own_window_for_a_key();
