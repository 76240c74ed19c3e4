// quorvel run whole by a session script, as CI runs it: standard input a
// pipe or the script itself, the board's bytes on standard output, and the
// exit status telling how the script ended (0, 5 an expect not met in time,
// 6 a script error, the upload's statuses), as documented.

#include "junit_check.h"
#include "quorvel_session.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace bench;

namespace {

// Answers each line ending in CR: "pong N" to "ping", "?" to the rest.
class PingFirmware : public Firmware {
public:
    void on_byte(SimBoard& board, uint8_t byte) override
    {
        if (byte != '\r') {
            line_ += static_cast<char>(byte);
            return;
        }
        board.send(line_ == "ping" ? "pong " + std::to_string(++pongs_) + "\r\n" : "?\r\n");
        line_.clear();
    }

private:
    std::string line_;
    int pongs_ = 0;
};

// 4 KiB of "a" whenever the line has been quiet for a moment, until stopped.
class FloodFirmware : public Firmware {
public:
    void on_byte(SimBoard&, uint8_t) override {}
    void on_idle(SimBoard& board) override
    {
        if (flooding) {
            board.send(std::string(4096, 'a'));
        }
    }
    std::atomic<bool> flooding{true};
};

// A loader that answers "." to each line until the end-of-file record, then
// the firmware it took: it says "ready" and answers "version" with its own.
class FlashedFirmware : public Firmware {
public:
    void on_byte(SimBoard& board, uint8_t byte) override
    {
        if (byte != (running_ ? '\r' : '\n')) {
            line_ += static_cast<char>(byte);
            return;
        }
        if (running_) {
            board.send(line_ == "version" ? "v1.3\r\n" : "?\r\n");
        } else {
            running_ = line_.compare(7, 2, "01") == 0;
            board.send(running_ ? ".ready\r\n" : ".");
        }
        line_.clear();
    }

private:
    std::string line_;
    bool running_ = false;
};

// The README's command line that begins with `start`, whole.
std::string readme_command(const std::string& start)
{
    std::ifstream readme(README_PATH);
    std::string line;
    while (std::getline(readme, line)) {
        if (line.compare(0, start.size(), start) == 0) {
            return line;
        }
    }
    return "";
}

// The flood stopped, and the send it may be held in (the line full, no
// program reading) let go by reading the line here: the board's reader
// thread can then end.
void stop_flood(FloodFirmware& flood, const std::string& port)
{
    flood.flooding = false;
    const int line = open(port.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    char chunk[4096];
    for (int turn = 0; turn < 20; ++turn) {
        while (line >= 0 && read(line, chunk, sizeof chunk) > 0) {
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    if (line >= 0) {
        close(line);
    }
}

class ScriptedQuorvel : public QuorvelSession {
protected:
    void SetUp() override { board.run(std::make_shared<PingFirmware>()); }

    // quorvel with the board's port and `arguments`, standard input the file
    // `input` in the test's directory (a script for --script -).
    // `limit_kib`: the address space it may take (ulimit -v), 0 for none.
    int run_with_input(const std::string& input, const std::vector<std::string>& arguments, int limit_kib = 0)
    {
        const std::string limit = limit_kib > 0 ? "ulimit -v " + std::to_string(limit_kib) + "; " : "";
        std::vector<std::string> argv = {"/bin/bash", "-c", limit + "exec \"$0\" \"$@\" <" + input, QUORVEL_PATH,
                                         board.port_path()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        RunOptions options;
        options.argv = argv;
        options.console_is_terminal = false;
        options.working_directory = dir.path();
        options.env = {"LD_PRELOAD=" + modem_recorder_library(), "MODEM_RECORD=" + modem_record_path()};
        piped = std::make_unique<ProgramRun>(options);
        return piped->wait_exit(milliseconds(10000));
    }
};

TEST_F(ScriptedQuorvel, AScriptOnStandardInputRunsAfterTheResetAndEndsWithZero)
{
    dir.write("check.qvs", "send ping\\r\n"
                           "expect-re pong (\\d) within 2\n"
                           "send \"ping\\r\"\n"
                           "expect pong 2\n"
                           "say checked\n");
    EXPECT_EQ(0, run_with_input("check.qvs", {"b=115200", "--script", "-", "-x"}));
    EXPECT_EQ("ping\rping\r", board.received());
    EXPECT_EQ(3u, dtr_events().size()) << "the drop at open, then the start-up pulse";
    // The hex view is the one the board's bytes take to standard output.
    EXPECT_NE(std::string::npos, piped->out().find("70 6f 6e 67 20 32")) << piped->out();
    EXPECT_NE(std::string::npos, piped->err().find("checked\n")) << piped->err();
}

TEST_F(ScriptedQuorvel, OneLinersAreTakenInOrderAndAnExpectNotMetSaysWhereAndWhatCame)
{
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(5, run_with_input("/dev/null", {"--attach", "--send", "ping\\r", "--expect", "pong 1",
                                                            "--send", "pang\\r", "--expect", "pong within 0.5"}));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ("ping\rpang\r", board.received());
    EXPECT_NE(std::string::npos,
              piped->err().find("quorvel: --expect \"pong within 0.5\": \"pong\" not seen within 0.5 s; "
                                "the board's last bytes: \"pong 1\\r\\n?\\r\\n\"\n"))
        << piped->err();
    EXPECT_GE(took, milliseconds(500));
}

// The line holds what the board said before quorvel opened it (here before
// it even started): an expect must not take that for an answer.
TEST_F(ScriptedQuorvel, WhatTheLineHeldBeforeTheOpenIsNotSeenByAnExpect)
{
    board.send("ready\r\n");
    EXPECT_EQ(5, run_with_input("/dev/null", {"--attach", "-q", "--expect", "ready within 0.5"}));
    EXPECT_EQ(std::string::npos, piped->out().find("ready")) << piped->out();
    EXPECT_EQ(0, run_with_input("/dev/null", {"--attach", "-q", "--send", "ping\\r", "--expect", "pong 1 within 2"}));
    EXPECT_EQ("ping\r", board.received());
}

// The upload named beside a script is waited for as ever: a board that
// answers at once is answered, and the script then checks the firmware.
TEST_F(ScriptedQuorvel, TheReadmesOneLinerFlashesThenChecksAsWritten)
{
    board.run(std::make_shared<FlashedFirmware>());
    dir.write("app.hex", ":0100000000FF\n:0100010000FE\n:00000001FF\n");
    const std::string command = readme_command("quorvel /dev/ttyUSB0 b=115200 app.hex --expect \"ready\"");
    ASSERT_NE("", command) << "the README's one-liner has moved";
    const std::string on_board = "\"$0\"" + command.substr(std::string("quorvel /dev/ttyUSB0").size());
    RunOptions options;
    options.argv = {"/bin/sh", "-c", on_board, QUORVEL_PATH, board.port_path()};
    options.argv[2].insert(options.argv[2].find(" b="), " \"$1\"");
    options.console_is_terminal = false;
    options.working_directory = dir.path();
    options.env = {"LD_PRELOAD=" + modem_recorder_library(), "MODEM_RECORD=" + modem_record_path()};
    piped = std::make_unique<ProgramRun>(options);
    EXPECT_EQ(0, piped->wait_exit(milliseconds(10000))) << piped->err();
    EXPECT_EQ(":0100000000FF\n:0100010000FE\n:00000001FF\nversion\r", board.received());
    EXPECT_NE(std::string::npos, piped->out().find("...ready\r\nv1.3")) << piped->out();
    EXPECT_NE(std::string::npos, piped->err().find("OK\n")) << piped->err();
}

// Without a keyboard nobody sees a reset for nothing: a HEX file that
// isn't there ends the run, named, before the port is opened.
TEST_F(ScriptedQuorvel, AMissingHexFileEndsAScriptedRunBeforeTheBoardIsTouched)
{
    for (const char* script : {"--expect", "--send"}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(2, run_with_input("/dev/null", {"missing.hex", script, "x"}));
        EXPECT_NE(std::string::npos, piped->err().find("missing.hex: No such file or directory\n")) << piped->err();
        EXPECT_TRUE(dtr_events().empty()) << "the port was opened";
    }
}

// A pty takes a break request and sends nothing: the script must not go
// on as if the board had had it.
TEST_F(ScriptedQuorvel, ABreakOnAPtyEndsTheScriptWithAScriptError)
{
    dir.write("break.qvs", "send ping\\r\nbreak\nsay after\n");
    RunOptions options;
    options.argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" </dev/null", QUORVEL_PATH, board.port_path(),
                    "--attach", "--script", "break.qvs"};
    options.console_is_terminal = false;
    options.working_directory = dir.path();
    piped = std::make_unique<ProgramRun>(options);
    EXPECT_EQ(6, piped->wait_exit(milliseconds(10000)));
    EXPECT_NE(std::string::npos,
              piped->err().find("quorvel: break.qvs:2: break failed: \"" + board.port_path() + "\" can't send one\n"))
        << piped->err();
    EXPECT_EQ(std::string::npos, piped->err().find("after")) << piped->err();
    // The board's reader may take it a moment after the run has ended.
    EXPECT_TRUE(board.wait_for("ping\r", milliseconds(2000))) << board.received();
}

TEST_F(ScriptedQuorvel, AScriptErrorEndsTheRunBeforeTheLineIsTouched)
{
    dir.write("bad.qvs", "expect ok\nsend\nwait 5\n");
    EXPECT_EQ(6, run_with_input("/dev/null", {"--script", "bad.qvs"}));
    EXPECT_NE(std::string::npos, piped->err().find("quorvel: bad.qvs:2: send wants a text\n"
                                                   "quorvel: bad.qvs:3: unknown command \"wait\"\n"))
        << piped->err();
    EXPECT_TRUE(dtr_events().empty()) << "the port was opened";

    EXPECT_EQ(6, run_with_input("/dev/null", {"--expect"}));
    EXPECT_NE(std::string::npos, piped->err().find("quorvel: --expect needs a value\n")) << piped->err();
}

TEST_F(ScriptedQuorvel, WithoutAScriptStandardInputMustStillBeATerminal)
{
    EXPECT_EQ(255, run_with_input("/dev/null", {"--attach"}));
    EXPECT_NE(std::string::npos, piped->err().find("Input must be from a keyboard.")) << piped->err();
}

TEST_F(ScriptedQuorvel, AnUploadThatFailsEndsTheRunWithItsStatusBeforeTheScript)
{
    dir.write("app.hex", ":0100000000FF\r\n:00000001FF\r\n");
    // The ping firmware answers "?" to a HEX line: not an answer.
    EXPECT_EQ(3, run_with_input("/dev/null", {"--attach", "app.hex", "--send", "ping\\r"}));
    EXPECT_EQ(std::string::npos, board.received().find("ping")) << board.received();
}

// Patterns a backtracking search recurses on per byte, or tries in
// exponentially many ways: the expect looks through the flood and ends at
// its limit with the board's last bytes, as any expect not met.
TEST_F(ScriptedQuorvel, ARegularExpressionOverAFloodEndsAtItsLimit)
{
    const auto flood = std::make_shared<FloodFirmware>();
    board.run(flood);
    for (const char* pattern : {"(a|b)*c", "(a+)+b", "(a+)+$", ".*z"}) {
        SCOPED_TRACE(pattern);
        dir.write("flood.qvs", std::string("expect-re ") + pattern + " within 1.5\n");
        EXPECT_EQ(5, run_with_input("/dev/null", {"--attach", "--script", "flood.qvs"}));
        EXPECT_NE(std::string::npos, piped->err().find("not seen within 1.5 s; the board's last bytes: \"aaaa"))
            << piped->err();
        EXPECT_GT(piped->out().size(), 64u * 1024) << "the flood was shown meanwhile";
    }
    stop_flood(*flood, board.port_path());
}

// Every byte a script sends reaches the board before the run ends: a board
// that reads only later, and sends far larger than the line's queue.
TEST_F(ScriptedQuorvel, EveryByteSentReachesTheBoardBeforeTheRunEnds)
{
    board.run(nullptr);
    struct Case {
        const char* name;
        size_t bytes;
        bool board_reads_late;
    };
    for (const Case c : {Case{"a board that reads after 2 s", 20000, true},
                         Case{"256 KiB to a board that reads at once", 256 * 1024, false}}) {
        SCOPED_TRACE(c.name);
        board.clear_received();
        std::string sent;
        for (size_t i = 0; i < c.bytes; ++i) {
            sent += static_cast<char>('a' + i % 26);
        }
        dir.write("send.qvs", "send " + sent + "\nsend reboot\\r\n");
        board.hold_reading(c.board_reads_late);
        std::thread reads_later;
        if (c.board_reads_late) {
            reads_later = std::thread([this] {
                std::this_thread::sleep_for(milliseconds(2000));
                board.hold_reading(false);
            });
        }
        EXPECT_EQ(0, run_with_input("/dev/null", {"--attach", "--script", "send.qvs"})) << piped->err();
        if (reads_later.joinable()) {
            reads_later.join();
        }
        ASSERT_TRUE(board.wait_for_count(sent.size() + 7, milliseconds(2000)));
        EXPECT_EQ(sent + "reboot\r", board.received());
    }
}

// A script is read from a regular file or standard input, never past the
// limit: a directory, a device and an endless standard input are script
// errors said with why, before the line is touched.
TEST_F(ScriptedQuorvel, AScriptThatIsNoRegularFileOrEndlessIsAScriptError)
{
    ASSERT_EQ(0, mkdir(dir.file("folder").c_str(), 0700));
    struct Case {
        const char* input;
        const char* script;
        std::string said;
    };
    const Case cases[] = {
        {"/dev/null", "folder", "quorvel: folder: can't read the script: a directory\n"},
        {"/dev/null", "/dev/zero", "quorvel: /dev/zero: can't read the script: not a regular file (a FIFO or a device)\n"},
        {"/dev/zero", "-", "quorvel: standard input: can't read the script: larger than 4 MiB\n"},
    };
#ifdef __SANITIZE_ADDRESS__
    const int limit_kib = 0;  // the sanitizer's shadow memory takes terabytes of address space
#else
    const int limit_kib = 256 * 1024;  // what reading without end would pass in a second
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(6, run_with_input(c.input, {"--script", c.script}, limit_kib));
        EXPECT_EQ(c.said, piped->err());
        EXPECT_TRUE(dtr_events().empty()) << "the port was opened";
    }
}

// The most steps a script may hold (4 MiB of the shortest line) are held in
// a modest address space: each step costs a little over a hundred bytes,
// and the steps are never copied whole.
TEST_F(ScriptedQuorvel, AScriptAsLargeAsOneMayBeRunsInAModestAddressSpace)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's shadow memory takes terabytes of address space";
#endif
    const std::string line = "say x\n";
    const size_t lines = (4 * 1024 * 1024 - 1) / line.size();
    std::string script;
    for (size_t i = 0; i < lines; ++i) {
        script += line;
    }
    dir.write("many.qvs", script);
    EXPECT_EQ(0, run_with_input("/dev/null", {"--script", "many.qvs"}, 128 * 1024));
    const std::string said = piped->err();
    size_t shown = 0;
    for (size_t at = said.find("\nx\n"); at != std::string::npos; at = said.find("\nx\n", at + 2)) {
        ++shown;
    }
    EXPECT_EQ(lines, shown) << said.substr(0, 400);
}


// The JUnit file as a CI system reads it: the schema's rules checked and
// each case read back in order by the project's checker, whatever way the
// run ends.
class JunitRun : public ScriptedQuorvel {
protected:
    // "" when results.xml holds `cases` (STATE:NAME, in order), else what
    // the checker said.
    std::string junit_differs(const std::vector<std::string>& cases)
    {
        return bench::junit_differs(dir.file("results.xml"), cases);
    }
};

TEST_F(JunitRun, TheStartUpUploadIsACaseBeforeTheScriptsOwn)
{
    board.run(std::make_shared<FlashedFirmware>());
    dir.write("app.hex", ":0100000000FF\n:0100010000FE\n:00000001FF\n");
    dir.write("check.qvs", "expect ready within 2\n"
                           "expect-not \"?\" within 0.2\n"
                           "send version\\r\n"
                           "expect-re v\\d\\.\\d\n");
    EXPECT_EQ(0, run_with_input("/dev/null", {"app.hex", "--script", "check.qvs", "--junit", "results.xml"}))
        << piped->err();
    EXPECT_EQ("", junit_differs({"passed:upload", "passed:ready", "passed:expect-not", "passed:expect-re"}));
}

TEST_F(JunitRun, AFailedUploadFailsItsCaseAndLeavesTheScriptsSkipped)
{
    dir.write("app.hex", ":0100000000FF\r\n:00000001FF\r\n");
    dir.write("check.qvs", "expect pong\nexpect-not panic within 1\n");
    // The ping firmware answers "?" to a HEX line: not an answer.
    EXPECT_EQ(3, run_with_input("/dev/null", {"app.hex", "--script", "check.qvs", "--junit", "results.xml"}));
    EXPECT_EQ("", junit_differs({"failed:upload", "skipped:pong", "skipped:panic"}));
}

TEST_F(JunitRun, ARunEndedByASignalOrAScriptErrorLeavesWhatItRan)
{
    dir.write("stopped.qvs", "send ping\\r\nexpect \"pong 1\"\nexpect never within 30\nexpect pong\n");
    RunOptions options;
    options.argv = {QUORVEL_PATH, board.port_path(), "--attach", "--script", "stopped.qvs", "--junit", "results.xml"};
    options.console_is_terminal = false;
    options.working_directory = dir.path();
    piped = std::make_unique<ProgramRun>(options);
    ASSERT_TRUE(board.wait_for("ping\r", milliseconds(5000)));
    // The case under way has been written once its step began.
    for (int turn = 0; turn < 100 && junit_differs({"passed:pong 1", "error:never", "skipped:pong"}) != ""; ++turn) {
        std::this_thread::sleep_for(milliseconds(50));
    }
    kill(piped->pid(), SIGTERM);
    EXPECT_EQ(128 + SIGTERM, piped->wait_exit(milliseconds(5000)));
    EXPECT_EQ("", junit_differs({"passed:pong 1", "error:never", "skipped:pong"}));

    // Without the modem recorder a pty can't send a break: a script error.
    dir.write("break.qvs", "send ping\\r\nexpect pong\nbreak\nexpect pong\n");
    options.argv = {QUORVEL_PATH, board.port_path(), "--attach", "--script", "break.qvs", "--junit", "results.xml"};
    piped = std::make_unique<ProgramRun>(options);
    EXPECT_EQ(6, piped->wait_exit(milliseconds(10000))) << piped->err();
    EXPECT_EQ("", junit_differs({"passed:pong", "failed:break", "skipped:pong"}));
    EXPECT_NE(std::string::npos, read_file(dir.file("results.xml")).find("classname=\"break.qvs:3\"")) << read_file(dir.file("results.xml"));
}

}  // namespace
