#pragma once
// Reads back what the preloaded modem recorder wrote: one line
// "<monotonic ns> SET|CLR <bits>" per change the program asked for, and
// "<ns> BRK <duration>", "<ns> BRKON 0", "<ns> BRKOFF 0" per break.

#include <chrono>
#include <string>
#include <vector>

namespace ptyboard {

struct ModemEvent {
    std::chrono::nanoseconds when;  // CLOCK_MONOTONIC
    bool set;                       // true: line asserted (TIOCMBIS), false: dropped
    int bits;                       // TIOCM_DTR, TIOCM_RTS ...; 0 for a break
    std::string change;             // SET, CLR, BRK, BRKON, BRKOFF
    int duration = 0;               // BRK: tcsendbreak's duration argument
};

// Every change in the record; a file that does not exist yet holds none.
std::vector<ModemEvent> read_modem_record(const std::string& path);

// Only the events that touch `bit`.
std::vector<ModemEvent> events_for(const std::vector<ModemEvent>& events, int bit);

// Path of the built recorder library, for LD_PRELOAD.
std::string modem_recorder_library();

}  // namespace ptyboard
