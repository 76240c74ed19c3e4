// quorvel among other programs and in a hostile world: a port it shares with
// nobody, a line that hangs up, signals from outside, names of things that
// are not files, files that can take no more.

#include "file_request.h"
#include "quorvel_session.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace bench;

namespace {

// The attributes a console has before any program changes them.
struct termios fresh_console_settings()
{
    // A newly opened pty pair carries the kernel's default attributes, so its slave side serves as
    // the reference. If openpty fails, the settings stay zeroed.
    int master = -1;
    int slave = -1;
    struct termios settings {};
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
        tcgetattr(slave, &settings);
        close(master);
        close(slave);
    }
    return settings;
}

// Compares field by field, since the speeds and any padding in the structure are of no interest
// here. It proves a restoration only if the program had changed the console before, so callers
// first wait for raw mode.
void expect_console_as_fresh(const ProgramRun& run)
{
    const struct termios fresh = fresh_console_settings();
    const struct termios now = run.console_settings();
    EXPECT_EQ(fresh.c_iflag, now.c_iflag);
    EXPECT_EQ(fresh.c_oflag, now.c_oflag);
    EXPECT_EQ(fresh.c_lflag, now.c_lflag);
    EXPECT_EQ(fresh.c_cflag, now.c_cflag);
    EXPECT_EQ(0, std::memcmp(fresh.c_cc, now.c_cc, sizeof fresh.c_cc));
    // O_NONBLOCK belongs to the open file description, not to the termios settings, so putting the
    // attributes back doesn't clear it. Left set, it would make reads fail with EAGAIN in another
    // program sharing that description.
    EXPECT_EQ(0, run.console_status_flags() & O_NONBLOCK);
}

// The state letter of /proc/<pid>/stat: 'T' while stopped.
char process_state(pid_t pid)
{
    // For a process that no longer exists the open fails, the text stays empty and the result is
    // '?'.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end. In "41 (a) b) T 1" the last ')' is at index 8 and the state letter at 10.
    const size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

// kill() can return before the target has changed state, so the state is polled. It is looked at
// before the deadline is checked, so even a zero timeout gets one look.
bool wait_state(pid_t pid, char wanted, milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (process_state(pid) != wanted) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

bool wait_console_nonblocking(const ProgramRun& run, milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while ((run.console_status_flags() & O_NONBLOCK) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

}  // namespace

class Robustness : public QuorvelSession {
protected:
    void SetUp() override
    {
        // SIGQUIT's default action would leave a core file behind.
        struct rlimit no_core = {0, 0};
        // Resource limits pass through fork and exec, so setting this in the test process covers
        // the programs it starts afterwards.
        setrlimit(RLIMIT_CORE, &no_core);
    }

    // Hands the program to the caller without touching `run`, so a test can have several at once.
    // Each gets its own record path to keep its modem events apart from those of the others.
    std::unique_ptr<ProgramRun> start_quorvel(Session session, const std::string& record_path)
    {
        RunOptions options;
        options.argv = {QUORVEL_PATH, board.port_path()};
        options.working_directory = dir.path();
        options.env = {"LD_PRELOAD=" + modem_recorder_library(), "MODEM_RECORD=" + record_path};
        options.session = session;
        return std::make_unique<ProgramRun>(options);
    }

    void start_in(Session session) { run = start_quorvel(session, modem_record_path()); }

    // Sends one file request and returns what came back once `expected_size`
    // bytes have (or the time is up).
    std::string ask(const std::string& bytes, size_t expected_size)
    {
        // Bytes left from an earlier exchange would count towards `expected_size`, so they go
        // first. A timeout isn't reported here: the caller sees it as an answer that is too short.
        board.clear_received();
        board.send(bytes);
        board.wait_for_count(expected_size, seconds(3));
        std::this_thread::sleep_for(milliseconds(50));  // anything beyond the reply would show here
        return board.received();
    }

    // Keys still reach the board and Ctrl-X still ends the program.
    void expect_keyboard_alive()
    {
        // An earlier "k" must not satisfy the wait below. The helper ends the program, so checks
        // that need it running have to come before this call.
        board.clear_received();
        run->type("k");
        // The loop reads keys once the start-up waits are over.
        EXPECT_TRUE(board.wait_for("k", seconds(5)));
        EXPECT_EQ(0, quit());
    }
};

TEST_F(Robustness, ASecondQuorvelOnTheSamePortIsRefusedAndLeavesDtrAlone)
{
    start({});
    ASSERT_TRUE(wait_reset_done());
    EXPECT_TRUE(board.exclusive());

    const std::string second_record = dir.file("second.record");
    std::unique_ptr<ProgramRun> second = start_quorvel(Session::kConsoleControls, second_record);
    EXPECT_EQ(1, second->wait_exit(seconds(5)));
    EXPECT_EQ("\nUnable to open \"" + board.port_path() + "\": Port in use by another program\n", second->err());
    EXPECT_TRUE(read_modem_record(second_record).empty()) << "the board must not be reset";
    expect_console_as_fresh(*second);

    // The first one still has the whole line.
    board.send("still mine");
    EXPECT_TRUE(run->wait_console("still mine", seconds(2))) << run->console();
    // The three events are one reset: DTR dropped at open, raised, and dropped again at the end of
    // the pulse. A reset by the second program would not show in this count but in its own record.
    EXPECT_EQ(3u, dtr_events().size());
    EXPECT_EQ(0, quit());
    EXPECT_FALSE(board.exclusive()) << "the port is let go at the end";

    // Once it has ended, the port is free again.
    std::unique_ptr<ProgramRun> third = start_quorvel(Session::kConsoleControls, dir.file("third.record"));
    // This is the last line of the banner, so the port has been opened by then.
    EXPECT_TRUE(third->wait_err("Ctrl-R RESET remote device\n", seconds(5))) << third->err();
    third->type("\x18");
    EXPECT_EQ(0, third->wait_exit(seconds(5)));
}

// Exclusive mode keeps out every opener without CAP_SYS_ADMIN, whether or
// not it takes the lock: the open itself is refused.
TEST_F(Robustness, AnOpenerWithoutAdminRightsIsRefusedByTheExclusiveMode)
{
    // Root normally holds CAP_SYS_ADMIN, which lets an open pass in spite of exclusive mode, so
    // the second program must lose it.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to take CAP_SYS_ADMIN away from the second program";
    }
    start({});
    ASSERT_TRUE(wait_reset_done());
    ASSERT_TRUE(board.exclusive());

    RunOptions options;
    // The capabilities root gains at exec are cut down by the bounding set, so quorvel starts
    // without this one. Its open then fails with EBUSY, which gives a different message from the
    // refusal by the lock in the test before.
    options.argv = {"/usr/bin/setpriv", "--bounding-set=-sys_admin", QUORVEL_PATH, board.port_path()};
    options.working_directory = dir.path();
    const std::string second_record = dir.file("second.record");
    options.env = {"LD_PRELOAD=" + modem_recorder_library(), "MODEM_RECORD=" + second_record};
    ProgramRun second(options);
    EXPECT_EQ(1, second.wait_exit(seconds(5)));
    EXPECT_EQ("\nUnable to open \"" + board.port_path() + "\": Device or resource busy\n", second.err());
    EXPECT_TRUE(read_modem_record(second_record).empty());
    EXPECT_EQ(0, quit());
}

TEST_F(Robustness, WithoutAControllingTerminalALineThatHangsUpDoesNotKill)
{
    start_in(Session::kNoControllingTerminal);
    // Raw mode must be seen before the hang-up, or the final comparison would also pass for a
    // program that never touched the console.
    ASSERT_TRUE(run->wait_console_raw(seconds(5)));
    ASSERT_TRUE(wait_reset_done());
    board.hang_up();
    EXPECT_EQ(1, run->wait_exit(seconds(5))) << "its own end for a pty that is gone, not SIGHUP's 129";
    expect_console_as_fresh(*run);
}

class EndingSignals : public Robustness, public ::testing::WithParamInterface<int> {};

// The status follows the shell's convention: SIGINT, number 2, gives 130 and SIGTERM, number 15,
// gives 143.
TEST_P(EndingSignals, PutTheKeyboardBackAndEndWith128PlusTheSignal)
{
    start({});
    ASSERT_TRUE(run->wait_console_raw(seconds(5)));
    ASSERT_TRUE(wait_reset_done());
    // Together with the wait for raw mode this makes sure that both the attributes and the flag
    // have something to be put back from.
    ASSERT_NE(0, run->console_status_flags() & O_NONBLOCK);
    EXPECT_TRUE(board.exclusive());

    kill(run->pid(), GetParam());
    EXPECT_EQ(128 + GetParam(), run->wait_exit(seconds(5)));
    expect_console_as_fresh(*run);
    EXPECT_FALSE(board.exclusive());
}

INSTANTIATE_TEST_SUITE_P(FromOutside, EndingSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

struct StopCase {
    int signal_number;
    bool keyboard_back_while_stopped;  // SIGSTOP can't be caught
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StopCase. Failures then show the signal's name instead of raw bytes.
void PrintTo(const StopCase& stop, std::ostream* out)
{
    *out << sigabbrev_np(stop.signal_number);
}

class StopSignals : public Robustness, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopSignals, WhileStoppedTheShellHasTheConsoleAndAfterwardsCtrlXWorks)
{
    start_in(Session::kJobOfTest);
    ASSERT_TRUE(run->wait_console_raw(seconds(5)));
    ASSERT_TRUE(wait_reset_done());

    kill(run->pid(), GetParam().signal_number);
    // The console may be examined only once the process is really stopped; before that a handler
    // could still be at work on it.
    ASSERT_TRUE(wait_state(run->pid(), 'T', seconds(5))) << "state " << process_state(run->pid());
    if (GetParam().keyboard_back_while_stopped) {
        expect_console_as_fresh(*run);
    }

    // The shell sets the console its own way, then `fg` continues the program.
    run->set_console(fresh_console_settings(), O_RDWR);
    // The shell's settings have to be in place before the program continues, otherwise they would
    // overwrite what it sets on SIGCONT.
    kill(run->pid(), SIGCONT);
    // The console was just made cooked and blocking, so raw mode seen now comes from the continued
    // program and isn't left over from before the stop.
    ASSERT_TRUE(run->wait_console_raw(seconds(5)));
    // The attributes and the flag are set by separate system calls, so raw mode alone doesn't show
    // that the flag has followed.
    EXPECT_TRUE(wait_console_nonblocking(*run, seconds(5)));
    EXPECT_EQ(0u, run->console_settings().c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN));

    run->type("\x18");
    EXPECT_EQ(0, run->wait_exit(seconds(5)));
    expect_console_as_fresh(*run);
}

// A stop and `fg` inside the reset pulse run the SIGCONT handler; the board
// must still see DTR up for the whole 500 ms.
TEST_F(Robustness, AStopAndContinueDuringTheResetPulseDoesNotShortenIt)
{
    start_in(Session::kJobOfTest);
    const auto deadline = std::chrono::steady_clock::now() + seconds(5);
    // Polling every 2 ms finds the rising edge early in the 500 ms pulse, which leaves time to
    // stop the program inside it.
    while (dtr_events().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(2));
    }
    ASSERT_EQ(2u, dtr_events().size()) << "DTR dropped at open, then raised";
    kill(run->pid(), SIGTSTP);
    ASSERT_TRUE(wait_state(run->pid(), 'T', seconds(5)));
    kill(run->pid(), SIGCONT);
    ASSERT_TRUE(wait_reset_done());
    const std::vector<ModemEvent> dtr = dtr_events();
    // Event 1 raises DTR and event 2 drops it, so the difference is the pulse length. The cast
    // cuts off fractions: 499.9 ms becomes 499 and fails.
    EXPECT_GE(std::chrono::duration_cast<milliseconds>(dtr[2].when - dtr[1].when).count(), 500);
    run->type("\x18");
    EXPECT_EQ(0, run->wait_exit(seconds(5)));
}

INSTANTIATE_TEST_SUITE_P(JobControl, StopSignals,
                         ::testing::Values(StopCase{SIGTSTP, true}, StopCase{SIGSTOP, false}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(sigabbrev_np(info.param.signal_number));
                         });

// `make` is a plain function pointer, so only lambdas without captures can be given for it.
struct NotAFile {
    const char* name;
    void (*make)(const std::string& path);
};

void PrintTo(const NotAFile& file, std::ostream* out)
{
    *out << file.name;
}

class HexFileNotAFile : public Robustness, public ::testing::WithParamInterface<NotAFile> {};

TEST_P(HexFileNotAFile, IsNamedAsSuchAndTheTerminalStarts)
{
    // The object must exist before quorvel starts. Opening a FIFO for reading normally blocks
    // until a writer comes, and none comes here, so the FIFO case also shows that the start-up
    // doesn't hang.
    GetParam().make(dir.file(GetParam().name));
    // The loader is shared with the board, so the test can check afterwards that no piece of a
    // file was sent.
    auto loader = std::make_shared<LineLoader>();
    board.run(loader);
    start({GetParam().name});
    const std::string message = std::string(GetParam().name) + ": Not a regular file\n";
    EXPECT_TRUE(run->wait_err(message, seconds(5))) << run->err();
    ASSERT_TRUE(wait_reset_done());
    expect_keyboard_alive();
    EXPECT_TRUE(loader->pieces().empty());
    EXPECT_EQ(std::string::npos, run->err().find("OK")) << run->err();
}

// GoogleTest doesn't accept a dot in a parameter name, so the file names can't be used directly. A
// further kind needs its own branch here, since duplicate names are refused too.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HexFileNotAFile,
    ::testing::Values(NotAFile{"fifo.hex", [](const std::string& path) { mkfifo(path.c_str(), 0600); }},
                      NotAFile{"directory.hex", [](const std::string& path) { mkdir(path.c_str(), 0700); }}),
    [](const ::testing::TestParamInfo<NotAFile>& info) { return std::string(info.param.name[0] == 'f' ? "Fifo" : "Directory"); });

TEST_F(Robustness, AFileBeyondTheUsersSizeLimitIsAnsweredEFBIG)
{
    constexpr rlim_t kLimit = 12 * 1024;  // above the stream buffer, so a write held there cannot pass
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    // Only the soft limit is lowered; without privilege a lowered hard limit could not be raised
    // again.
    limited.rlim_cur = kLimit;
    setrlimit(RLIMIT_FSIZE, &limited);
    start({});  // inherits the limit
    // The started program keeps its own copy of the limit, so the test process can have its old
    // one back at once.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(wait_reset_done());

    ASSERT_EQ(file_reply(0, 0), ask(file_request('B', "big.bin"), 2));
    // 255 is the largest count that fits the single count byte of a reply.
    const std::string block(255, 'x');
    std::string answer = file_reply(0, 255);
    // Buffering can delay the error past the block that crosses the limit, so writing goes on up
    // to twice the limit. At 255 bytes a block that is at most 97 rounds, after which a missing
    // error fails the check below.
    for (size_t written = 0; written <= 2 * kLimit && answer == file_reply(0, 255); written += block.size()) {
        answer = ask(file_request('W', block), 2);
    }
    ASSERT_EQ(2u, answer.size());
    EXPECT_EQ(EFBIG, answer[0]);
    ask(file_request('F', ""), 2);
    EXPECT_TRUE(run->running()) << "SIGXFSZ must not end the program";
    expect_keyboard_alive();
    // Read after the program has ended, when nothing is left in its buffers. The limit of 12288 is
    // 48 blocks and 48 bytes, so an exact match shows that the block crossing it was written in
    // part.
    EXPECT_EQ(kLimit, dir.read("big.bin").size());
}
