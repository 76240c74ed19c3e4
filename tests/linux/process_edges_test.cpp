// The process's own edges: started with a standard descriptor closed, with
// standard error a pipe nobody reads, with standard input opened read-only,
// or with its own console named as the line.

#include "quorvel_session.h"

#include <thread>

using namespace bench;

namespace {

const std::string kOpenRequest = "\xe0"
                                 "A\x07"
                                 "cfg.txt";
const std::string kReadRequest = "\xe0"
                                 "R\x05";

// quorvel started by a shell that first does `redirect`; the shell's
// arguments are quorvel's path and the board's port.
std::vector<std::string> through_shell(const std::string& redirect, const std::string& port)
{
    return {"/bin/bash", "-c", redirect + "; exec \"$0\" \"$@\"", QUORVEL_PATH, port, "--attach"};
}

}  // namespace

class ProcessEdges : public QuorvelSession {
protected:
    // Once quorvel runs, the board opens and reads a file; exactly the
    // replies must come back, nothing else.
    void expect_file_served()
    {
        dir.write("cfg.txt", "hello");
        board.clear_received();
        board.send(kOpenRequest);
        ASSERT_TRUE(board.wait_for_count(2, milliseconds(3000)));
        board.send(kReadRequest);
        const std::string replies = std::string("\0\0", 2) + std::string("\0\x05", 2) + "hello";
        EXPECT_TRUE(board.wait_for(replies, milliseconds(3000)));
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_EQ(replies, board.received());
    }
};

TEST_F(ProcessEdges, WithAStandardDescriptorClosedNothingButRepliesReachTheBoard)
{
    for (const char* redirect : {"exec 2>&-", "exec 1>&-", "exec 1>&- 2>&-"}) {
        SCOPED_TRACE(redirect);
        board.clear_received();
        start_exactly(through_shell(redirect, board.port_path()));
        attached_ = true;
        ASSERT_TRUE(wait_reset_done());
        ASSERT_TRUE(run->wait_console_raw(milliseconds(3000)));
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_EQ("", board.received()) << "the banner went to the board";
        expect_file_served();
        EXPECT_EQ(0, quit());
        std::remove(modem_record_path().c_str());
    }
}

// A message that can't be written is lost; the program and its replies are not.
TEST_F(ProcessEdges, StandardErrorWithNoReaderEndsNothing)
{
    start_exactly(through_shell("exec 2> >(true); sleep 0.3", board.port_path()));
    attached_ = true;
    ASSERT_TRUE(wait_reset_done());
    ASSERT_TRUE(run->wait_console_raw(milliseconds(3000)));
    expect_file_served();
    EXPECT_TRUE(run->running());
    EXPECT_EQ(0, quit());
}

TEST_F(ProcessEdges, TheBoardShowsOnAConsoleOpenedReadOnly)
{
    start_exactly(through_shell("exec 0</dev/tty", board.port_path()));
    attached_ = true;
    ASSERT_TRUE(wait_reset_done());
    ASSERT_TRUE(run->wait_console_raw(milliseconds(3000)));
    board.send("hello from the board");
    EXPECT_TRUE(run->wait_console("hello from the board", milliseconds(3000))) << run->console();
    run->type("k");
    EXPECT_TRUE(board.wait_for("k", milliseconds(3000)));
    EXPECT_EQ(0, quit());
}

TEST_F(ProcessEdges, ItsOwnConsoleIsRefusedAsTheLine)
{
    start_exactly({QUORVEL_PATH, "/dev/tty"});
    EXPECT_EQ(1, run->wait_exit(milliseconds(5000)));
    EXPECT_NE(std::string::npos, run->err().find("Unable to open \"/dev/tty\": it is this program's own console\n"))
        << run->err();
}

// With -u or a script standard input may be anything, yet the terminal the
// program runs on is still its own: named as the line (through its pts name
// too), it is refused, and the terminal keeps its settings. Without a
// terminal on any standard descriptor, the controlling one is still known.
TEST_F(ProcessEdges, ItsOwnTerminalIsRefusedAsTheLineWithoutAKeyboardToo)
{
    dir.write("app.hex", ":00000001FF\n");
    struct Case {
        const char* what;
        const char* redirections;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"-u, input from /dev/null", "</dev/null", {"app.hex", "-u"}},
        {"a script, input from /dev/null", "</dev/null", {"-a", "--expect", "zzz within 0.5"}},
        {"no standard descriptor a terminal", "</dev/null >/dev/null 2>errors", {"app.hex", "-u"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {"/bin/bash", "-c",
                                         std::string("exec \"$0\" \"$(tty)\" \"$@\" ") + c.redirections,
                                         QUORVEL_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        start_exactly(argv);
        EXPECT_EQ(1, run->wait_exit(milliseconds(5000)));
        const std::string said = run->err() + dir.read("errors");
        EXPECT_NE(std::string::npos, said.find("it is this program's own console\n")) << said;
        // As a new terminal has them: a line's raw settings would clear these.
        const struct termios after = run->console_settings();
        EXPECT_EQ(ICANON | ECHO | ISIG, after.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_EQ(ICRNL | IXON, after.c_iflag & (ICRNL | IXON));
        EXPECT_EQ(OPOST, after.c_oflag & OPOST);
        EXPECT_EQ(B38400, cfgetospeed(&after));
        std::remove(dir.file("errors").c_str());
    }
}

// Upload-only from a script whose standard input is /dev/null: naming
// /dev/null as the line too is a device that is no serial line, not the
// program's console (it has none in this mode).
TEST_F(ProcessEdges, UploadOnlyOnDevNullFromDevNullIsNoSerialLineNotItsConsole)
{
    dir.write("app.hex", ":00000001FF\n");
    start_exactly({"/bin/bash", "-c", "exec \"$0\" \"$@\" </dev/null", QUORVEL_PATH, "/dev/null", "app.hex", "-u"});
    EXPECT_EQ(1, run->wait_exit(milliseconds(5000)));
    EXPECT_EQ(std::string::npos, run->err().find("own console")) << run->err();
    EXPECT_NE(std::string::npos, run->err().find("Inappropriate ioctl for device")) << run->err();
}
