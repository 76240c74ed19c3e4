#pragma once
// quorvane's command line: the options table of both programs, read the
// Windows way, and what it asks for that needs no port.

#include "settings/options.h"

// The arguments after the program's name (argv[0]).
Settings read_command_line(int argc, const char* const argv[]);

// --help, /?, --version, --list: prints the answer on standard output,
// opens nothing. Returns the exit status.
int answer_without_line(const Settings& settings);

// The warnings about arguments, one a line, on standard error.
void print_latin1_warnings(const Settings& settings);

// After the port could not be opened: when the system has no such port,
// lists those it has, on standard error.
void list_ports_if_missing(const Settings& settings);
