#pragma once
// The terminal: board bytes to the console, keys to the board.

#include "session.h"

// Until Ctrl-X: what has arrived from the board is shown with one write, and
// a waiting key goes to the board; while the board talks the keyboard is
// looked at every 5 ms. When neither has anything, the loop
// sleeps on the keyboard (a key wakes it) for 5 ms, or 40 ms once the
// terminal has been quiet for about half a second, then looks at the port
// again.
// Ctrl-R pulses DTR; Ctrl-U asks for a HEX file and uploads it.
// The board's bytes go through the session's pipeline (no file service:
// every byte is shown), whose sinks end on the console. A port that goes
// away is looked for under its name until it is back, and set up again with
// its settings. On leaving, the cursor is at the start of a fresh line.
void terminal_loop(Session& session);
