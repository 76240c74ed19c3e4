#pragma once
// One run of quorvel's terminal: the core's session on the serial port and
// the terminal, with the file service answering the board's requests.

#include "file_service.h"
#include "poll_clock.h"
#include "scripts/script_run.h"
#include "serial.h"
#include "terminal_console.h"
#include "terminal/terminal_session.h"

#include <memory>
#include <vector>

// The platform's parts, made before the core's session that runs on them.
struct QuorvelDevices {
    QuorvelDevices(PollClock& clock, ConsoleDescriptors descriptors, std::vector<ScriptStep>* script)
        : terminal_console(descriptors), poll_waiter(clock, serial_port, terminal_console),
          in_use(terminal_console, poll_waiter, clock, script, "quorvel")
    {
    }
    SerialPort serial_port;
    TerminalConsole terminal_console;
    PollWaiter poll_waiter;
    ConsoleOrScript in_use;
};

class Session : private QuorvelDevices, public TerminalSession {
public:
    // With `script`, a session run by it in place of the keyboard.
    explicit Session(PollClock& clock, ConsoleDescriptors console = ConsoleDescriptors(),
                     std::vector<ScriptStep>* script = nullptr);

    SerialPort& port() { return serial_port; }
    int terminal() const { return terminal_console.terminal(); }
    TerminalConsole& keyboard() { return terminal_console; }
    // The wait on the keyboard and the port, a script's or not.
    Waiter& keyboard_waiter() { return poll_waiter; }
    FileService& files() { return files_; }
    // The script's run, or null.
    ScriptRun* script() { return in_use.script(); }

private:
    FileService files_;
};

// Next byte from the line (0 to 255), waiting up to 5 seconds for it; -1
// when none came in time or the read failed; 0 when the line reports end of file.
int sd_getchar(Session& session);
