#pragma once
// quorvel's command line: the options table of both programs, read the
// Linux way, and what it asks for that needs no serial line.

#include "settings/options.h"

// The arguments after the program's name (argv[0]).
Settings read_command_line(int argc, const char* const argv[]);

// --help, --version, --list: prints the answer on standard output, opens
// nothing. Returns the exit status.
int answer_without_line(const Settings& settings);

// After the device could not be opened: when it is not there at all, lists
// the serial devices that are, on standard error.
void list_devices_if_missing(const Settings& settings);
