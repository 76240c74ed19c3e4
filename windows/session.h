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
// With a script, the script is the console and the wait the core sees.
struct QuorvaneDevices {
    explicit QuorvaneDevices(const std::vector<ScriptStep>* script) : polling_waiter(windows_clock, comm_port)
    {
        if (script != nullptr) {
            script_run.reset(new ScriptRun(windows_console, polling_waiter, windows_clock, *script, "quorvane"));
        }
    }
    Console& console_in_use() { return script_run ? static_cast<Console&>(*script_run) : windows_console; }
    Waiter& waiter_in_use() { return script_run ? static_cast<Waiter&>(*script_run) : polling_waiter; }
    CommPort comm_port;
    WindowsConsole windows_console;
    WindowsClock windows_clock;
    PollingWaiter polling_waiter;
    std::unique_ptr<ScriptRun> script_run;
};

class Session : private QuorvaneDevices, public TerminalSession {
public:
    // With `script`, a session run by it in place of the keyboard.
    explicit Session(const std::vector<ScriptStep>* script = nullptr);

    CommPort& port() { return comm_port; }
    WindowsClock& clock() { return windows_clock; }
    // Upload answers go to standard output rather than straight to the
    // console: upload-only mode, run from a script.
    void show_answers_on_standard_output() { windows_console.show_answers_on_standard_output(); }
    // The script's run, or null.
    ScriptRun* script() { return script_run.get(); }
};
