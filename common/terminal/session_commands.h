#pragma once
// What the host does for a key, in both programs: the Ctrl-R reset, and the
// commands of the command key. Each message is a line of its own, marked as
// the program's.

#include "terminal/command_keys.h"
#include "terminal/terminal_session.h"

// Runs the reset (the DTR pulse, or the steps asked for); says "Board
// reset", or that a line could not be set.
void reset_board(TerminalSession& session);

// Asks for a HEX file and uploads it. The port is not read while the name
// is typed; what the board sent meanwhile (its answer to the Ctrl-U itself,
// say) is shown, not taken for the answer to the file's first line.
void upload_asked_file(TerminalSession& session, const std::string& prompt);

// Carries out the letter's command (not the quit: leaving is the loop's).
void run_command(TerminalSession& session, const CommandKey& key);

// A letter after the command key that is no command: said, with the way to the help.
void say_unknown_command(TerminalSession& session, int command_key);
