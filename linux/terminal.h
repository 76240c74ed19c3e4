#pragma once

#include "session.h"

enum class LoopEnd { kQuit, kLineGone };

// Relays bytes between the keyboard and the board until Ctrl-X is typed
// alone, or the console goes away (kQuit), or the line goes away for good
// and the console has shown all the board sent (kLineGone). Ctrl-R pulses
// DTR. The board's bytes go through the session's pipeline: a 0xE0 starts a
// file request, served as its bytes come while the keys go on being read
// (they reach the board after the answer; Ctrl-X and Ctrl-R act at once).
LoopEnd terminal_loop(Session& session);
