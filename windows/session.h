#pragma once
// One run of quorvane's terminal: the core's session on the COM port and the
// console (no file service: every byte from the board is shown).

#include "comm.h"
#include "terminal_session.h"
#include "windows_console.h"

// The platform's parts, made before the core's session that runs on them.
struct QuorvaneDevices {
    QuorvaneDevices() : polling_waiter(windows_clock, comm_port) {}
    CommPort comm_port;
    WindowsConsole windows_console;
    WindowsClock windows_clock;
    PollingWaiter polling_waiter;
};

class Session : private QuorvaneDevices, public TerminalSession {
public:
    Session();

    CommPort& port() { return comm_port; }
    WindowsClock& clock() { return windows_clock; }
    // Upload answers go to standard output rather than straight to the
    // console: upload-only mode, run from a script.
    void show_answers_on_standard_output() { windows_console.show_answers_on_standard_output(); }
};
