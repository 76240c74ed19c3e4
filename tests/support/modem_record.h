#pragma once
// Reads back what the preloaded modem recorder wrote.

#include <chrono>
#include <string>
#include <vector>

namespace bench {

struct ModemEvent {
    std::chrono::nanoseconds when;  // CLOCK_MONOTONIC
    bool set;                       // true: line asserted (TIOCMBIS), false: dropped
    int bits;                       // TIOCM_DTR, TIOCM_RTS ...
};

std::vector<ModemEvent> read_modem_record(const std::string& path);

// Only the events that touch `bit`.
std::vector<ModemEvent> events_for(const std::vector<ModemEvent>& events, int bit);

// Path of the built recorder library, for LD_PRELOAD.
std::string modem_recorder_library();

}  // namespace bench
