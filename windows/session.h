#pragma once
// One run of quorvane's terminal: the core's session on the COM port and the
// console (no file service: every byte from the board is shown).

#include "comm.h"
#include "scripts/script_run.h"
#include "terminal/terminal_session.h"
#include "windows_console.h"

#include <memory>
#include <vector>

// The platform's parts, made before the core's session that runs on them.
struct QuorvaneDevices {
    explicit QuorvaneDevices(std::vector<ScriptStep>* script)
        : polling_waiter(windows_clock, comm_port),
          in_use(windows_console, polling_waiter, windows_clock, script, "quorvane")
    {
    }
    CommPort comm_port;
    WindowsConsole windows_console;
    WindowsClock windows_clock;
    PollingWaiter polling_waiter;
    ConsoleOrScript in_use;
};

class Session : private QuorvaneDevices, public TerminalSession {
public:
    // With `script`, a session run by it in place of the keyboard.
    explicit Session(std::vector<ScriptStep>* script = nullptr);

    CommPort& port() { return comm_port; }
    WindowsClock& clock() { return windows_clock; }
    // The console and the wait on it, a script's or not.
    WindowsConsole& keyboard() { return windows_console; }
    Waiter& keyboard_waiter() { return polling_waiter; }
    // Upload answers go to standard output rather than straight to the
    // console: upload-only mode, run from a script.
    void show_answers_on_standard_output() { windows_console.show_answers_on_standard_output(); }
    // The script's run, or null.
    ScriptRun* script() { return in_use.script(); }
};
