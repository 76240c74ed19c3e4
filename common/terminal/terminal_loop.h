#pragma once

#include "terminal/terminal_session.h"

enum class LoopEnd { kQuit, kLineGone };

// Relays bytes between the keyboard and the board until Ctrl-X is typed
// alone, or the console goes away (kQuit), or the line goes away for good
// and the console has shown all the board sent (kLineGone). Ctrl-R pulses
// DTR; Ctrl-U asks for a HEX file and uploads it where the rules say so.
// The board's bytes go through the session's pipeline: a 0xE0 starts a
// file request (where a file service runs), served as its bytes come while
// the keys go on being read (they reach the board after the answer; Ctrl-X
// and Ctrl-R act at once). A line that goes away is said once and looked
// for under its name until it is back. Leaving, what the line has not
// taken within a moment is dropped; the console is the caller's to finish.
LoopEnd terminal_loop(TerminalSession& session);

// The name typed after Ctrl-U ends at the first space, control character
// or byte from 0x80 up.
std::string cut_file_name(const std::string& typed);
