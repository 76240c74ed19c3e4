#pragma once
// Runs quorvane.exe under wine in a private prefix of the tests, with its COM
// ports led to the simulated boards' ptys and its console on a pty.

#include "modem_record.h"
#include "program_run.h"
#include "sim_board.h"
#include "temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace wine {

using std::chrono::milliseconds;

// The prefix of this test's worker: the one ctest handed it (a test needs
// one to itself, its COM names being fixed), or the first outside ctest.
const std::string& prefix();

// Points COM<number> of the prefix at `target` for as long as it lives, after
// checking that wine's own link for that port leads to the tests' link and
// nowhere else (never to a real serial port).
class PortLink {
public:
    PortLink(int number, const std::string& target);
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    // Where wine's device for the port ends up, "" when nowhere.
    std::string resolved() const;

private:
    std::string link_;
    std::string device_;
};

struct Launch {
    std::vector<std::string> arguments;  // after the program's name (--attach: no start-up pulse)
    bool errors_on_console = false;      // wine shows the console only on a terminal
    std::string program = QUORVANE_EXE;  // or the upload probe beside it
    bool output_on_console = false;      // standard output too, as a person runs it
    bool console_is_terminal = true;     // false: standard input is an empty pipe, as from a script
};

// One run of quorvane.exe (or of the probe), from a scratch directory that holds the test's
// files, with the DTR/RTS changes recorded.
class Quorvane {
public:
    Quorvane(const bench::TempDir& directory, const Launch& launch);

    bench::ProgramRun& run() { return *run_; }
    // The console as a person sees it: wine's terminal control sequences removed.
    std::string screen() const;
    bool wait_screen(const std::string& needle, milliseconds timeout);
    // Banner written and keys being delivered.
    bool wait_ready(milliseconds timeout);
    std::vector<bench::ModemEvent> dtr_events() const;
    const std::string& modem_record_path() const { return modem_record_; }
    // Started with --attach: no start-up pulse.
    bool attached() const { return attached_; }
    // Waits until DTR has changed at least `count` times (the start-up
    // pulse makes 2).
    void wait_dtr_events(size_t count, milliseconds timeout) const;

private:
    std::string modem_record_;
    bool output_on_console_;
    bool attached_;
    std::unique_ptr<bench::ProgramRun> run_;
};

// The text without ESC sequences (CSI, OSC and two-byte ones); a move of the
// cursor to the right, which Wine's console writes for blanks, shows as
// that many spaces.
std::string without_control_sequences(const std::string& text);

// `count` data records of 16 bytes and the end-of-file record, CR LF endings.
std::string hex_file(int count);

constexpr milliseconds kStartTimeout(15000);
constexpr milliseconds kStepTimeout(8000);

}  // namespace wine
