// quorvel whole, on the pty bench with the modem recorder, with a command
// key: Ctrl-X and Ctrl-R reach the board as keys, C-t b sends a break
// (tcsendbreak, recorded with its duration), C-t q quits sending nothing.

#include "quorvel_session.h"

#include <gtest/gtest.h>
#include <termios.h>

using namespace bench;

namespace {

std::vector<ModemEvent> breaks_in(const std::string& record)
{
    std::vector<ModemEvent> breaks;
    for (const ModemEvent& event : read_modem_record(record)) {
        if (event.change == "BRK") {
            breaks.push_back(event);
        }
    }
    return breaks;
}

TEST_F(QuorvelSession, WithACommandKeyControlKeysAreTheBoardsAndTheKeyActs)
{
    start_attached({"--command-key", "C-t"});
    ASSERT_TRUE(wait_reset_done(1));
    run->type("a\x18");
    ASSERT_TRUE(board.wait_for("a\x18", seconds(5))) << "Ctrl-X went to the board";
    run->type("\x12");
    ASSERT_TRUE(board.wait_for("a\x18\x12", seconds(5))) << "Ctrl-R went to the board";

    run->type("\x14" "b");
    ASSERT_TRUE(run->wait_err("quorvel: break sent\n", seconds(5))) << run->err();
    const std::vector<ModemEvent> breaks = breaks_in(modem_record_path());
    ASSERT_EQ(1u, breaks.size());
    EXPECT_EQ(0, breaks[0].duration) << "tcsendbreak's usual length (0.25 to 0.5 s)";

    run->type("\x14q");
    EXPECT_EQ(0, run->wait_exit(milliseconds(10000)));
    EXPECT_EQ("a\x18\x12", board.received()) << "neither the command key nor its letters reached the board";
    EXPECT_EQ(1u, dtr_events().size()) << "Ctrl-R pulsed nothing: only the drop at open";
    EXPECT_EQ(std::string::npos, run->err().find("Board reset"));
}

// The console's flow control would keep Ctrl-S and Ctrl-Q from the board
// (nano's save, bash's forward search, an XON the board waits for).
TEST_F(QuorvelSession, WithACommandKeyCtrlSAndCtrlQReachTheBoardAndTheBannerNamesItsKeys)
{
    start_attached({"--command-key", "C-t"});
    ASSERT_TRUE(wait_reset_done(1));
    EXPECT_NE(std::string::npos,
              run->err().find("baud\nC-t q to exit\nC-t r RESET remote device\nC-t ? lists every command\n"))
        << run->err();
    EXPECT_EQ(0u, run->console_settings().c_iflag & IXON) << "while it runs";
    run->type("\x13" "a" "\x11");
    ASSERT_TRUE(board.wait_for("\x13" "a" "\x11", seconds(5))) << board.received();
    run->type("\x14q");
    EXPECT_EQ(0, run->wait_exit(milliseconds(10000)));
    EXPECT_NE(0u, run->console_settings().c_iflag & IXON) << "put back at exit";
}

TEST_F(QuorvelSession, WithoutACommandKeyTheConsoleKeepsItsFlowControlAndTheBannerStays)
{
    start_attached({});
    ASSERT_TRUE(wait_reset_done(1));
    EXPECT_NE(0u, run->console_settings().c_iflag & IXON);
    EXPECT_NE(std::string::npos, run->err().find("baud\nCtrl-X to exit\nCtrl-R RESET remote device\n")) << run->err();
    EXPECT_EQ(std::string::npos, run->err().find("C-t"));
    EXPECT_EQ(0, quit());
}

// A command key the terminal changes on its way would leave no key that
// quits: C-m (Enter, which the terminal turns into LF) is refused at start
// with why, before the line is touched; C-s, C-q and C-j arrive, so each
// one quits with its q.
TEST_F(QuorvelSession, ACommandKeyTheTerminalWouldChangeIsRefusedAndOnesThatArriveAct)
{
    start_attached({"--command-key", "C-m"});
    EXPECT_EQ(1, run->wait_exit(seconds(5)));
    EXPECT_NE(std::string::npos,
              run->err().find("quorvel: the command key C-m: the terminal turns it into C-j (Enter's CR becomes LF), "
                              "so it would never arrive; choose another\n"))
        << run->err();
    EXPECT_TRUE(dtr_events().empty()) << "the port was opened";

    for (const char* key : {"C-s", "C-q", "C-j"}) {
        SCOPED_TRACE(key);
        start_attached({"--command-key", key});
        ASSERT_TRUE(run->wait_console_raw(seconds(5))) << run->err();
        run->type(std::string(1, static_cast<char>(key[2] - 'a' + 1)) + "q");
        EXPECT_EQ(0, run->wait_exit(seconds(5))) << run->err();
    }
}

}  // namespace
