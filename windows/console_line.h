#pragma once
// Whether the console's cursor is at the start of a line. The board's bytes
// go to standard output and the upload's answers straight to the console
// (the same screen on Windows, apart when standard output is redirected):
// each says what it showed, and a fresh line is started where the last
// thing was shown.

#include <cstddef>

void shown_on_standard_output(const char* bytes, size_t count);
void shown_on_console(const char* bytes, size_t count);

// Ends the line left open, if one was: before leaving, and before a message
// of the program's own.
void start_fresh_line();
