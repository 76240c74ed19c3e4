#pragma once
// Reads back what the preloaded modem recorder wrote: one line
// "<monotonic ns> SET|CLR <bits>" per change the program asked for, and
// "<ns> BRK <duration>", "<ns> BRKON 0", "<ns> BRKOFF 0" per break; with
// MODEM_RECORD_FRAMES=1 in its environment also "<ns> FRAME <c_cflag>" each
// time it sets the line (c_cflag's CSIZE, CSTOPB, PARENB and PARODD: a pty
// keeps none of them).

#include <chrono>
#include <string>
#include <vector>

namespace ptyboard {

struct ModemEvent {
    std::chrono::nanoseconds when;  // CLOCK_MONOTONIC
    bool set;                       // true: line asserted (TIOCMBIS), false: dropped
    int bits;                       // TIOCM_DTR, TIOCM_RTS ...; 0 for a break
    std::string change;             // SET, CLR, BRK, BRKON, BRKOFF, FRAME
    int duration = 0;               // BRK: tcsendbreak's duration argument; FRAME: the c_cflag bits
};

// Every change in the record; a file that does not exist yet holds none.
std::vector<ModemEvent> read_modem_record(const std::string& path);

// Only the events that touch `bit`.
std::vector<ModemEvent> events_for(const std::vector<ModemEvent>& events, int bit);

// Path of the built recorder library, for LD_PRELOAD.
std::string modem_recorder_library();

// Follows a record as it grows: each poll() gives the events written since
// the last one, and a file started again (a new run of the host) is
// followed from its start. Cheap when nothing was written.
class ModemWatch {
public:
    explicit ModemWatch(std::string path) : path_(std::move(path)) {}
    std::vector<ModemEvent> poll();

private:
    std::string path_;
    long long size_seen_ = -1;
    size_t events_seen_ = 0;
};

}  // namespace ptyboard
