#include "modem_record.h"
#include "program_run.h"
#include "sim_board.h"

#include <gtest/gtest.h>

using namespace bench;
using std::chrono::milliseconds;

TEST(Startup, BannerNamesThePortAndCtrlXEnds)
{
    SimBoard board;
    ProgramRun run({{QUORVEL_PATH, board.port_path(), "b=115200"}, {}, "", true});
    ASSERT_TRUE(run.wait_err("baud\n", milliseconds(3000))) << run.err();
    ASSERT_TRUE(run.wait_console_raw(milliseconds(3000)));
    run.type("\x18");
    EXPECT_EQ(0, run.wait_exit(milliseconds(5000)));
    EXPECT_TRUE(board.wait_for("\x18", milliseconds(1000)));
    EXPECT_NE(std::string::npos, run.err().find("Opened \"" + board.port_path() + "\" @ 115200 baud")) << run.err();
}
