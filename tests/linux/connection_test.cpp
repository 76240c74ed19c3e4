// quorvel run as a script or a Makefile runs it (upload-only, standard input
// not a terminal), and as a daily user meets the line: a device pulled out
// and put back, keys typed ahead of a reset pulse, the console left on a
// fresh line, Ctrl-R said on standard error.

#include "settings/options.h"
#include "quorvel_session.h"

#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace bench;

namespace {

size_t count_of(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

class UploadOnly : public QuorvelSession {
protected:
    int run_script(const std::string& device, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all = {device, "--upload-only"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return run_piped(all, seconds(20));
    }
};

TEST_F(UploadOnly, ExitStatusTellsHowTheUploadEnded)
{
    const std::string hex = fixture("firmware-crlf.hex");
    const std::string usage = usage_text(quorvel_program()) + "\n";
    struct Case {
        const char* what;
        std::string device;
        std::vector<std::string> replies;  // the loader's; empty: no board at all
        std::vector<std::string> arguments;
        int status;
        std::string out;       // after the usage text
        std::string err_tail;  // how standard error ends
    };
    const std::string twenty_dots(20, '.');
    const Case cases[] = {
        {"all accepted", board.port_path(), {"."}, {hex}, 0, twenty_dots + "\n", "OK\n"},
        // The reset pulse is the first case's; the others attach.
        {"short form -u", board.port_path(), {"."}, {"-u", hex, "-a"}, 0, twenty_dots + "\n", "OK\n"},
        {"lines answered E", board.port_path(), {".", "E", "."}, {hex, "-a"}, 4, ".E" + std::string(18, '.') + "\n",
         "OK\n1 line answered E: 2\n"},
        {"no answer", board.port_path(), {"."}, {hex, "-a"}, 3, "", "No answer\n"},
        {"no device", "/dev/quorvel-no-such-device", {}, {hex}, 1, "", ""},
        {"file missing", board.port_path(), {"."}, {"missing.hex", "-a"}, 2, "", "missing.hex: No such file or directory\n"},
        {"a folder", board.port_path(), {"."}, {"folder.hex", "-a"}, 2, "", "folder.hex: Not a regular file\n"},
        {"a FIFO", board.port_path(), {"."}, {"pipe.hex", "-a"}, 2, "", "pipe.hex: Not a regular file\n"},
        {"no .hex named", board.port_path(), {"."}, {"notes.txt"}, 2, "", "no .hex or .ihx file named\n"},
    };
    ASSERT_EQ(0, mkdir(dir.file("folder.hex").c_str(), 0700));
    ASSERT_EQ(0, mkfifo(dir.file("pipe.hex").c_str(), 0600));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        board.clear_received();
        std::remove(modem_record_path().c_str());
        const bool silent = std::string(c.what) == "no answer";
        board.run(silent ? nullptr : std::make_shared<LineLoader>(c.replies));
        EXPECT_EQ(c.status, run_script(c.device, c.arguments)) << piped->err();
        EXPECT_EQ(usage + c.out, piped->out());
        const std::string err = piped->err();
        EXPECT_EQ(c.err_tail, err.substr(err.size() - std::min(err.size(), c.err_tail.size())));
        if (c.status == 0 || c.status == 4) {
            EXPECT_EQ(read_file(hex), board.received());
            const bool attached = c.arguments.back() == "-a";
            EXPECT_EQ(attached ? 1u : 3u, dtr_events().size()) << "DTR dropped at open, and one reset pulse unless attached";
        }
        if (c.status == 2) {
            EXPECT_TRUE(dtr_events().empty()) << "the device was opened with nothing to upload";
        }
    }
}

TEST_F(QuorvelSession, CtrlRSaysTheBoardWasResetOnStandardError)
{
    start_attached({});
    ASSERT_TRUE(wait_reset_done(1));
    ASSERT_TRUE(run->wait_console_raw(seconds(5)));
    run->type("\x12");
    ASSERT_TRUE(run->wait_err("Board reset\n", seconds(5)));
    EXPECT_TRUE(wait_reset_done(2));
    EXPECT_EQ(1u, count_of(run->err(), "Board reset\n"));
    EXPECT_EQ(0, quit());
}

TEST_F(QuorvelSession, LeavingPutsTheCursorAtTheStartOfAFreshLine)
{
    struct Case {
        std::string board_says;
        std::string console;  // as the console shows it, output processing on
    };
    // The other cases are played in-process; this one holds the program to it.
    const Case cases[] = {
        {"prompt> ", "prompt> \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board_says);
        start_attached({});
        ASSERT_TRUE(wait_reset_done(1));
        ASSERT_TRUE(run->wait_console_raw(seconds(5)));
        board.send(c.board_says);
        ASSERT_TRUE(run->wait_console(c.board_says.substr(0, 4), seconds(5)));
        EXPECT_EQ(0, quit());
        EXPECT_EQ(c.console, run->console());
        std::remove(modem_record_path().c_str());
    }
}

// A pty does not come back: its number is the next pty's, another program's.
TEST_F(QuorvelSession, APtyNamedByItsNumberThatGoesAwayEndsTheProgramWithStatus1)
{
    start_attached({});
    ASSERT_TRUE(wait_reset_done());
    board.send("bye\n");
    ASSERT_TRUE(run->wait_console("bye\r\n", seconds(2))) << run->console();
    board.hang_up();
    EXPECT_EQ(1, run->wait_exit(seconds(5)));
    EXPECT_EQ(1u, count_of(run->err(), "quorvel: \"" + board.port_path() + "\" is gone; a pty does not come back\n"))
        << run->err();
    EXPECT_EQ(std::string::npos, run->err().find("looking for it")) << run->err();
}

// The device behind a name under /dev: a pty that goes away (its board end
// closed, the name removed) and comes back as another pty under that name.
class Replug : public QuorvelSession {
protected:
    void SetUp() override
    {
        link_ = "/dev/quorvel-test-" + std::to_string(getpid());
        unlink(link_.c_str());
        ASSERT_EQ(0, symlink(board.port_path().c_str(), link_.c_str()));
    }
    void TearDown() override { unlink(link_.c_str()); }

    std::string link_;
};

TEST_F(Replug, AGoneDeviceIsSaidOnceLookedForAndRelayedAgainWhenBack)
{
    start_exactly({QUORVEL_PATH, link_, "--attach"});
    ASSERT_TRUE(run->wait_console_raw(seconds(5)));
    run->type("1");
    ASSERT_TRUE(board.wait_for("1", seconds(2)));

    board.hang_up();
    unlink(link_.c_str());
    const std::string gone = "quorvel: \"" + link_ + "\" is gone; looking for it (Ctrl-X quits)\n";
    ASSERT_TRUE(run->wait_err(gone, seconds(5)));
    run->type("lost");
    std::this_thread::sleep_for(milliseconds(1200));  // a few looks for the device
    EXPECT_TRUE(run->running());
    EXPECT_LT(run->cpu_time(), milliseconds(200)) << "looking for the device spins";

    SimBoard replugged;
    ASSERT_EQ(0, symlink(replugged.port_path().c_str(), link_.c_str()));
    ASSERT_TRUE(run->wait_err("quorvel: \"" + link_ + "\" is back\n", seconds(5)));
    replugged.send("hello again\r\n");
    EXPECT_TRUE(run->wait_console("hello again", seconds(5)));
    run->type("2");
    EXPECT_TRUE(replugged.wait_for("2", seconds(2)));
    run->type("\x18");
    EXPECT_EQ(0, run->wait_exit(seconds(5)));
    EXPECT_TRUE(replugged.wait_for("2\x18", seconds(2)));
    EXPECT_EQ(std::string::npos, replugged.received().find("lost")) << "keys typed while it was gone were kept";
    EXPECT_EQ(1u, count_of(run->err(), "is gone"));
    for (const ModemEvent& event : dtr_events()) {
        EXPECT_FALSE(event.set) << "the board was reset on its return";
    }
}

}  // namespace
