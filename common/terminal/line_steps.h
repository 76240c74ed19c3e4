#pragma once
// The board's wires as steps: DTR and RTS set to a level, and waits between
// them. A reset is such a sequence ("dtr=on,wait=500,dtr=off" is the
// classic pulse), and so is a bootloader's entry where a board ties BOOT0 to
// RTS and its reset to DTR. Read from text once, run over any Port on a Clock.

#include "terminal/terminal_io.h"

#include <functional>
#include <string>
#include <vector>

struct LineStep {
    enum class Kind { set, wait } kind;
    ModemLine line = ModemLine::dtr;  // set: which line
    bool on = false;                  // set: active (the adapter's pin then low)
    int milliseconds = 0;             // wait
};

using LineSteps = std::vector<LineStep>;

LineStep set_step(ModemLine line, bool on);
LineStep wait_step(int milliseconds);

// What the board is given before a reset and after it, before anything is
// sent: a bootloader's start.
constexpr int kBoardSettleMilliseconds = 500;

// The longest wait a step may ask for: a minute is far beyond any reset.
constexpr int kLongestStepWait = 60000;

// "dtr=on,wait=100,rts=off": steps joined by commas, each dtr=on|off,
// rts=on|off (1|0 too) or wait=MS. "" when read, else why not (the step named).
std::string parse_line_steps(const std::string& text, LineSteps& steps);

// The steps as they are written: parse_line_steps reads it back the same.
std::string line_steps_text(const LineSteps& steps);

// The pulse: DTR away from the level it rests at for `milliseconds`, then back.
LineSteps dtr_pulse(int milliseconds, bool dtr_rests_on);

// Runs `steps` in order; `before_release` runs once, where the last wait
// ends (the board still held as the steps hold it: what it sent by then, it
// sent before it restarted). Every step is run, and each wait passes, even
// when a line can't be set; false then (the first set that failed).
bool run_line_steps(Port& port, Clock& clock, const LineSteps& steps,
                    const std::function<void()>& before_release = nullptr);
