// quorvel whole, its DTR and RTS as the modem recorder sees them: the levels
// asked for after the open, the pulse's length, a reset given as steps (at
// start-up and on Ctrl-R), and the lines left alone at exit when asked.

#include "quorvel_session.h"

#include <gtest/gtest.h>
#include <termios.h>

using namespace bench;
using std::chrono::duration_cast;

namespace {

struct Edge {
    bool set;
    int bits;
};

std::vector<Edge> edges_of(const std::vector<ModemEvent>& events)
{
    std::vector<Edge> edges;
    for (const ModemEvent& event : events) {
        if (event.change == "SET" || event.change == "CLR") {
            edges.push_back({event.set, event.bits});
        }
    }
    return edges;
}

std::string shown(const std::vector<Edge>& edges)
{
    std::string text;
    for (const Edge& edge : edges) {
        text += std::string(edge.set ? "+" : "-") + (edge.bits == TIOCM_DTR ? "DTR " : edge.bits == TIOCM_RTS ? "RTS " : "? ");
    }
    return text;
}

long long ms_between(const ModemEvent& from, const ModemEvent& to)
{
    return duration_cast<milliseconds>(to.when - from.when).count();
}

class ModemLines : public QuorvelSession {
protected:
    std::vector<ModemEvent> record() const { return read_modem_record(modem_record_path()); }

    // Waits until the recorder holds `count` level changes.
    bool wait_changes(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + seconds(10);
        while (edges_of(record()).size() < count) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        return true;
    }
};

struct LevelCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string at_open;  // the changes made at open, in order
};

TEST_F(ModemLines, AfterTheOpenTheLinesRestWhereAsked)
{
    const LevelCase cases[] = {
        {"as always: both dropped", {}, "-DTR -RTS "},
        {"DTR on", {"--dtr", "on"}, "+DTR -RTS "},
        {"both on: no edge after the open's own", {"--dtr", "on", "--rts", "1"}, "+DTR +RTS "},
        {"RTS on", {"--rts", "on", "--dtr", "off"}, "-DTR +RTS "},
    };
    for (const LevelCase& c : cases) {
        std::remove(modem_record_path().c_str());
        start_attached(c.arguments);
        ASSERT_TRUE(run->wait_console_raw(seconds(5))) << c.name;
        EXPECT_EQ(0, quit()) << c.name;
        EXPECT_EQ(c.at_open, shown(edges_of(record()))) << c.name << ": nothing else, at exit neither";
    }
}

TEST_F(ModemLines, ThePulseLastsAsLongAsAsked)
{
    start({"--pulse", "120"});
    ASSERT_TRUE(wait_changes(4));
    const std::vector<ModemEvent> dtr = events_for(record(), TIOCM_DTR);
    ASSERT_EQ(3u, dtr.size());
    EXPECT_TRUE(dtr[1].set);
    EXPECT_FALSE(dtr[2].set);
    EXPECT_NEAR(120, ms_between(dtr[1], dtr[2]), 10);
    EXPECT_NEAR(500, ms_between(dtr[0], dtr[1]), 10) << "the 500 ms before the pulse stay";
    EXPECT_EQ(0, quit());
}

// DTR resting on: the pulse takes it off for its length and puts it back.
TEST_F(ModemLines, WithDtrOnThePulseDropsItForItsLength)
{
    start({"--dtr", "on", "--pulse", "50"});
    ASSERT_TRUE(wait_changes(4));
    const std::vector<ModemEvent> all = record();
    EXPECT_EQ("+DTR -RTS -DTR +DTR ", shown(edges_of(all)));
    EXPECT_NEAR(50, ms_between(all[2], all[3]), 10);
    EXPECT_EQ(0, quit());
}

TEST_F(ModemLines, AResetGivenAsStepsRunsAtStartUpAndOnCtrlR)
{
    start({"--reset", "rts=on,dtr=on,wait=100,dtr=off,wait=200,rts=off"});
    ASSERT_TRUE(wait_changes(6));
    ASSERT_TRUE(run->wait_console_raw(seconds(5)));
    run->type("\x12");
    ASSERT_TRUE(run->wait_err("Board reset\n", seconds(5))) << run->err();
    const std::vector<ModemEvent> all = record();
    ASSERT_EQ("-DTR -RTS +RTS +DTR -DTR -RTS +RTS +DTR -DTR -RTS ", shown(edges_of(all)));
    for (size_t first : {2u, 6u}) {
        EXPECT_NEAR(0, ms_between(all[first], all[first + 1]), 10);
        EXPECT_NEAR(100, ms_between(all[first + 1], all[first + 2]), 10);
        EXPECT_NEAR(200, ms_between(all[first + 2], all[first + 3]), 10);
    }
    EXPECT_EQ(0, quit());
}

TEST_F(ModemLines, ARefusedStepEndsTheRunBeforeTheLineIsOpened)
{
    start_exactly({QUORVEL_PATH, board.port_path(), "--reset", "dtr=on,wait=soon"});
    EXPECT_EQ(1, run->wait_exit(seconds(5)));
    EXPECT_NE(std::string::npos, run->err().find("quorvel: --reset \"wait=soon\" is not a step")) << run->err();
    EXPECT_TRUE(record().empty());
}

// The hang-up on close would drop both lines and reset the board; kept, the
// next open finds them where they were.
TEST_F(ModemLines, KeptLinesLeaveNoHangUpAtExit)
{
    struct termios before = board.line_settings();
    before.c_cflag |= HUPCL;
    board.set_line_settings(before);

    start_attached({"--dtr", "on", "--rts", "on", "--keep-lines"});
    ASSERT_TRUE(run->wait_console_raw(seconds(5)));
    EXPECT_EQ(0, quit());
    EXPECT_EQ("+DTR +RTS ", shown(edges_of(record())));
    EXPECT_EQ(0u, board.line_settings().c_cflag & HUPCL);

    std::remove(modem_record_path().c_str());
    board.set_line_settings(before);
    start_attached({"--dtr", "on"});
    ASSERT_TRUE(run->wait_console_raw(seconds(5)));
    EXPECT_EQ(0, quit());
    EXPECT_NE(0u, board.line_settings().c_cflag & HUPCL) << "without --keep-lines the port keeps its hang-up";
}

}  // namespace
