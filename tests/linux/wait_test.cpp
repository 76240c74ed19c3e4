// quorvel whole with --wait: a device not there at the start is waited for,
// then opened and used as if it had been there; the quit key gives up.

#include "quorvel_session.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

using namespace bench;

namespace {

class Wait : public QuorvelSession {
protected:
    std::string late_link() const { return dir.file("late-board"); }
};

TEST_F(Wait, ADeviceThatAppearsLateIsOpenedThenUsed)
{
    start_exactly({QUORVEL_PATH, "-p", late_link(), "--wait", "--attach"});
    ASSERT_TRUE(run->wait_err("quorvel: \"" + late_link() + "\" is not there; waiting for it (Ctrl-X quits)\n",
                              seconds(5)))
        << run->err();
    std::this_thread::sleep_for(milliseconds(700));
    run->type("lost");
    ASSERT_EQ(0, symlink(board.port_path().c_str(), late_link().c_str()));
    ASSERT_TRUE(run->wait_err("Terminal 2012-1: Opened \"" + late_link() + "\"", seconds(5))) << run->err();
    ASSERT_TRUE(run->wait_console_raw(seconds(5)));
    run->type("x");
    ASSERT_TRUE(board.wait_for("x", seconds(5))) << board.received();
    EXPECT_EQ(0, quit());
    EXPECT_EQ("x\x18", board.received()) << "keys typed while it was not there went nowhere";
}

TEST_F(Wait, TheQuitKeyGivesUpWithTheKeyboardPutBack)
{
    struct Case {
        std::vector<std::string> more;
        std::string quit;
        std::string said;
    };
    const Case cases[] = {
        {{}, "\x18", "(Ctrl-X quits)"},
        {{"--command-key", "C-t"}, "\x14q", "(C-t q quits)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> argv = {QUORVEL_PATH, "-p", late_link(), "--wait"};
        argv.insert(argv.end(), c.more.begin(), c.more.end());
        start_exactly(argv);
        ASSERT_TRUE(run->wait_err(c.said, seconds(5))) << run->err();
        ASSERT_TRUE(run->wait_console_raw(seconds(5)));
        run->type(c.quit);
        EXPECT_EQ(0, run->wait_exit(seconds(5)));
        EXPECT_EQ(std::string::npos, run->err().find("Opened")) << run->err();
        EXPECT_NE(0u, run->console_settings().c_lflag & ICANON);
        EXPECT_TRUE(read_modem_record(modem_record_path()).empty()) << "no line was touched";
    }
}

TEST_F(Wait, WithoutItAMissingDeviceEndsTheRunAsAlways)
{
    start_exactly({QUORVEL_PATH, "-p", late_link()});
    EXPECT_EQ(1, run->wait_exit(seconds(5)));
    EXPECT_NE(std::string::npos, run->err().find("Unable to open \"" + late_link() + "\": No such file or directory"));
}

}  // namespace
