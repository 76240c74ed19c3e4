#pragma once

#include "session.h"

// Relays bytes between the keyboard and the board until Ctrl-X is typed
// alone, or the console goes away. Ctrl-R pulses DTR. The board's bytes go
// through the session's pipeline: a 0xE0 starts a file request, served as
// its bytes come while the keys go on being read (they reach the board
// after the answer; Ctrl-X and Ctrl-R act at once).
void terminal_loop(Session& session);
