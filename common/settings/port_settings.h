#pragma once
// How the line is set up beyond the programs' own rate argument: any rate,
// the character format, flow control, and how quietly a port without modem
// lines is reported. Each part left at "not given" keeps the old behaviour.

#include "settings/parity.h"
#include "terminal/line_steps.h"

#include <string>


// as_found: left as the port had it (quorvel) or turned off (quorvane).
enum class Flow { as_found, none, rtscts, xonxoff };

// The reset pulse: DTR held this long unless --pulse says otherwise.
constexpr int kPulseMilliseconds = 500;

struct PortSettings {
    int baud = 0;               // --baud: any rate; 0: the rate argument's table
    bool framing_given = false; // --line: the three below are in force
    int data_bits = 8;          // 5 to 8
    Parity parity = Parity::none;
    int stop_bits = 1;          // 1 or 2
    Flow flow = Flow::as_found;
    bool quiet = false;         // one note instead of an error line per modem-line call
    // DTR and RTS after the open, and again at each reopen (--dtr, --rts):
    // off, as the programs have always left them, unless asked.
    bool dtr_on = false;
    bool rts_on = false;
    // --keep-lines: at exit the lines stay as they are (no hang-up on close),
    // so the next open makes no edge.
    bool keep_lines = false;
    int pulse_milliseconds = kPulseMilliseconds;  // --pulse MS
    bool reset_given = false;      // --reset STEPS, in place of the pulse
    LineSteps reset;
};

// The reset the settings ask for: their steps, or the DTR pulse away from
// the level DTR rests at now (and back).
LineSteps reset_steps(const PortSettings& settings, bool dtr_rests_on);

// --dtr and --rts: "on" or "off" (1 or 0).
bool parse_line_level(const std::string& text, bool& on);

// --pulse: 1 to 60000 ms.
bool parse_pulse(const std::string& text, int& milliseconds);

// "921600": a whole positive number, nothing after it. False otherwise.
bool parse_baud(const std::string& text, int& baud);

// "8N1", "7e2": data bits 5-8, parity N/E/O (either case), stop bits 1 or 2.
bool parse_framing(const std::string& text, PortSettings& settings);

// "none", "rtscts", "xonxoff".
bool parse_flow(const std::string& text, Flow& flow);

// "8E1" for the framing, "rtscts" ... for the flow: as the banner names them.
std::string framing_name(int data_bits, Parity parity, int stop_bits);
const char* flow_name(Flow flow);
