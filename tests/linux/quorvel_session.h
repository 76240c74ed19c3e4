#pragma once
// One run of the real quorvel against the simulated board, with its modem
// lines recorded and its console on a pty.

#include "modem_record.h"
#include "program_run.h"
#include "sim_board.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <vector>

namespace bench {

using std::chrono::milliseconds;
using std::chrono::seconds;

inline std::string fixture(const std::string& name)
{
    return std::string(FIXTURES_DIR) + "/" + name;
}

class QuorvelSession : public ::testing::Test {
protected:
    // Starts quorvel with the board's port followed by `arguments`.
    void start(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {QUORVEL_PATH, board.port_path()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        start_exactly(argv);
    }

    // Starts quorvel attached to the board as it runs (--attach): for tests
    // where the start-up pulse is not what they test, it costs 1.5 s.
    void start_attached(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> attached = arguments;
        attached.push_back("--attach");
        start(attached);
        attached_ = true;
    }

    // Starts quorvel with exactly this argv (argv[0] included), recorder preloaded.
    void start_exactly(const std::vector<std::string>& argv, bool preload_recorder = true)
    {
        RunOptions options;
        options.argv = argv;
        options.working_directory = dir.path();
        if (preload_recorder) {
            options.env = {"LD_PRELOAD=" + modem_recorder_library(), "MODEM_RECORD=" + modem_record_path()};
        }
        run = std::make_unique<ProgramRun>(options);
    }

    // Runs quorvel with these arguments and standard input an empty pipe, as
    // a script or a Makefile would, into `piped`; returns its exit status.
    int run_piped(const std::vector<std::string>& arguments, milliseconds timeout = milliseconds(5000))
    {
        RunOptions options;
        options.argv = {QUORVEL_PATH};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.console_is_terminal = false;
        options.working_directory = dir.path();
        options.env = {"LD_PRELOAD=" + modem_recorder_library(), "MODEM_RECORD=" + modem_record_path()};
        piped = std::make_unique<ProgramRun>(options);
        return piped->wait_exit(timeout);
    }

    std::string modem_record_path() const { return dir.file("modem.record"); }
    std::vector<ModemEvent> dtr_events() const { return events_for(read_modem_record(modem_record_path()), TIOCM_DTR); }

    // Waits until the start-up reset pulse is over (DTR set, then dropped);
    // attached, until the keyboard is raw and the pulses after the first.
    bool wait_reset_done(size_t pulses = 1, milliseconds timeout = milliseconds(5000))
    {
        if (attached_ && !run->wait_console_raw(timeout)) {
            return false;
        }
        const size_t wanted = 1 + 2 * (attached_ ? pulses - 1 : pulses);  // the drop at open, then set/drop pairs
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (dtr_events().size() < wanted) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        return true;
    }

    // Types Ctrl-X alone and returns the exit status, once the board has the key.
    int quit()
    {
        run->wait_console_raw(milliseconds(5000));  // Ctrl-X typed before would wait for a line's end
        const size_t before = board.received().size();
        run->type("\x18");
        const int status = run->wait_exit(milliseconds(10000));
        board.wait_for_count(before + 1, milliseconds(2000));
        return status;
    }

    SimBoard board;
    TempDir dir;
    std::unique_ptr<ProgramRun> run;
    std::unique_ptr<ProgramRun> piped;
    bool attached_ = false;
};

}  // namespace bench
