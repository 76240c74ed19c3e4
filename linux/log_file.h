#pragma once

#include <cstdio>
#include <string>

// Opens log=FILE for appending, created when missing, without ever waiting:
// only a regular file, or a FIFO that has a reader, is a log. The serial
// line itself, a terminal or another device would take the board's bytes
// somewhere they act (an echoing board loops them for ever), and a FIFO
// with no reader would hold the start-up until one came. Returns the stream,
// or nullptr with `why` saying why not.
std::FILE* open_log_file(const std::string& path, std::string& why);
