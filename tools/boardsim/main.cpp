// quorvel-boardsim: a small board on a pty, for running quorvel without one.
// Prints the pty's path as the first line of standard output and runs until
// it gets SIGINT, SIGTERM or SIGHUP; what happens on the board goes to
// standard error.

#include "dtr_wire.h"
#include "pty_line.h"
#include "small_board.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kDtrPollStep(10);

const char kUsage[] =
    "usage: quorvel-boardsim [--modem-record FILE] [--read NAME] [--write NAME]\n"
    "  --modem-record FILE  DTR changes appended by the preloaded modem recorder\n"
    "                       (default: a new file, named on start-up)\n"
    "  --read NAME          host file that Ctrl-F shows (default hello.txt)\n"
    "  --write NAME         host file that Ctrl-W writes (default note.txt)\n";

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int)
{
    stop_requested = 1;
}

// One line per event, in one write, so lines from two threads never mix.
void log_line(const std::string& text)
{
    const std::string line = "boardsim: " + text + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
}

struct Options {
    std::string modem_record;
    boardsim::BoardSettings board;
};

bool read_options(int argc, char* argv[], Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 < argc && option == "--modem-record") {
            options.modem_record = argv[++i];
        } else if (i + 1 < argc && option == "--read") {
            options.board.read_name = argv[++i];
        } else if (i + 1 < argc && option == "--write") {
            options.board.write_name = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

// A record file of the board's own, for when the caller named none.
std::string make_record_file()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorvel-boardsim-XXXXXX";
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        return "";
    }
    close(fd);
    return pattern;
}

}  // namespace

int main(int argc, char* argv[])
{
    Options options;
    if (!read_options(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const bool own_record = options.modem_record.empty();
    if (own_record) {
        options.modem_record = make_record_file();
        if (options.modem_record.empty()) {
            std::perror("boardsim: can't make a modem record file");
            return 1;
        }
    }

    struct sigaction stop = {};
    stop.sa_handler = request_stop;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal_number, &stop, nullptr);
    }

    // The board is powered and in its loader; the pty is its serial port.
    options.board.log = log_line;
    ptyboard::PtyLine line;
    boardsim::SmallBoard board(line, options.board);
    std::printf("%s\n", line.port_path().c_str());
    std::fflush(stdout);

    if (own_record) {
        log_line("the board's serial port is " + line.port_path() + "; start quorvel on it with");
        log_line("  LD_PRELOAD=" + ptyboard::modem_recorder_library() + " MODEM_RECORD=" + options.modem_record +
                 " quorvel " + line.port_path() + " [b=115200] [file.hex]");
        log_line("so that its DTR pulses reach the board. Ctrl-C stops the board.");
    } else {
        log_line("the board's serial port is " + line.port_path() + "; DTR comes from " + options.modem_record);
    }

    // DTR: asserted holds the board in reset, dropped restarts it.
    ptyboard::DtrWire dtr(options.modem_record);
    while (stop_requested == 0) {
        for (ptyboard::DtrEdge edge : dtr.poll()) {
            if (edge == ptyboard::DtrEdge::kAsserted) {
                board.hold_in_reset();
            } else {
                board.restart();
            }
        }
        std::this_thread::sleep_for(kDtrPollStep);
    }

    if (own_record) {
        unlink(options.modem_record.c_str());
    }
    log_line("stopped");
    return 0;
}
