#pragma once
// Runs a program the way a person would: standard input is a terminal (a pty
// whose master the test types into and reads what the program shows there),
// while standard output and standard error are captured apart.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace bench {

using std::chrono::milliseconds;

// Where the program sits among sessions and process groups.
enum class Session {
    kConsoleControls,        // a session of its own, the console its controlling terminal
    kNoControllingTerminal,  // a session of its own with no controlling terminal
    kJobOfTest,              // a process group in the test's session, as a shell's job:
                             // not orphaned, so a stop signal really stops it
};

struct RunOptions {
    std::vector<std::string> argv;             // argv[0] is the program's path
    std::vector<std::string> env;              // "NAME=value" added to the environment
    std::string working_directory;             // empty: the test's own
    bool console_is_terminal = true;           // false: standard input is an empty pipe
    bool errors_on_console = false;            // true: standard error goes to the console too
    bool output_on_console = false;            // true: standard output goes to the console too
    Session session = Session::kConsoleControls;
};

class ProgramRun {
public:
    explicit ProgramRun(const RunOptions& options);
    ~ProgramRun();  // kills the program if it still runs
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Keys typed on the console.
    void type(const std::string& keys);

    // What the program wrote to its terminal so far (as the terminal's master
    // side reads it, so after the terminal's output processing).
    std::string console() const;
    std::string out() const;  // standard output so far
    std::string err() const;  // standard error so far

    bool wait_console(const std::string& needle, milliseconds timeout);
    // How much the console has shown so far; waits until it has shown `count` bytes.
    size_t console_size() const;
    bool wait_console_size(size_t count, milliseconds timeout);
    // A console that reads slowly: one read of at most `most` bytes; returns them.
    std::string console_take(size_t most);
    // Closes the console's master side, as when the terminal window goes away.
    void close_console();
    bool wait_err(const std::string& needle, milliseconds timeout);
    bool wait_out(const std::string& needle, milliseconds timeout);

    // The console's attributes as the program has set them.
    struct termios console_settings() const;
    // Waits until the program has put the console in raw mode (ICANON off).
    bool wait_console_raw(milliseconds timeout);
    // The file status flags of the console's open file (O_NONBLOCK and the rest).
    int console_status_flags() const;
    // Sets the console as another program (a shell) would while this one is stopped.
    void set_console(const struct termios& settings, int status_flags);

    // Waits for the program to end; returns its exit status (0-255), or -1
    // when it is still running at the end of the timeout.
    int wait_exit(milliseconds timeout);
    bool running();
    pid_t pid() const { return pid_; }
    // CPU time (user + system) the program has used so far, from /proc.
    milliseconds cpu_time() const;

private:
    void drain_console() const;
    std::string read_capture(const std::string& path) const;
    bool wait_text(const std::string& needle, milliseconds timeout, int which);

    pid_t pid_ = -1;
    int console_master_ = -1;
    int console_slave_ = -1;  // the test's own handle, for reading settings back
    std::string capture_dir_;
    mutable std::string console_text_;
    int exit_status_ = -1;
};

}  // namespace bench
