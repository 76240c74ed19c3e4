/*
 * Times the modem lines during a real start-up and checks that bytes pass both ways through the
 * terminal. The timing test subtracts recorded event times from a time taken here, so
 * now_monotonic must use the same clock as the recorder.
 */
#include "quorvel_session.h"

#include <cerrno>

using namespace bench;
using std::chrono::duration_cast;
using std::chrono::steady_clock;

namespace {

// Fractions are cut off, so 499.9 ms counts as 499 and fails a bound of 500.
long long ms_between(std::chrono::nanoseconds from, std::chrono::nanoseconds to)
{
    return duration_cast<milliseconds>(to - from).count();
}

std::chrono::nanoseconds now_monotonic()
{
    return steady_clock::now().time_since_epoch();
}

}  // namespace

class Terminal : public QuorvelSession {};

TEST_F(Terminal, DtrIsDroppedAtOpenThenPulsedFor500msBetweenTwo500msWaits)
{
    auto loader = std::make_shared<LineLoader>();
    board.run(loader);
    // The upload's first line goes out as soon as the last wait ends, which makes that end visible
    // to the board.
    start({fixture("firmware-lf.hex")});
    ASSERT_TRUE(board.wait_for_count(1, seconds(5)));
    const auto first_line_at = now_monotonic();
    ASSERT_TRUE(run->wait_err("OK\n", seconds(10)));

    const std::vector<ModemEvent> all = read_modem_record(modem_record_path());
    ASSERT_EQ(4u, all.size());
    EXPECT_FALSE(all[0].set);
    EXPECT_EQ(TIOCM_DTR, all[0].bits);
    EXPECT_FALSE(all[1].set);
    EXPECT_EQ(TIOCM_RTS, all[1].bits);
    EXPECT_TRUE(all[2].set);
    EXPECT_EQ(TIOCM_DTR, all[2].bits);
    EXPECT_FALSE(all[3].set);
    EXPECT_EQ(TIOCM_DTR, all[3].bits);

    const long long before_pulse = ms_between(all[1].when, all[2].when);
    const long long pulse = ms_between(all[2].when, all[3].when);
    const long long after_pulse = ms_between(all[3].when, first_line_at);
    EXPECT_GE(before_pulse, 500);
    EXPECT_LT(before_pulse, 700);
    EXPECT_GE(pulse, 500);
    EXPECT_LT(pulse, 650);
    EXPECT_GE(after_pulse, 500);
    EXPECT_LT(after_pulse, 800);
    EXPECT_EQ(0, quit());
}

TEST_F(Terminal, ShowsBoardBytesOnTheTerminalAndSendsKeysUnchanged)
{
    start_attached({});
    ASSERT_TRUE(wait_reset_done());
    board.send("hello\n\x01\xff");
    // The console's output processing turns LF into CR LF; 0x01 and 0xff must arrive unchanged.
    ASSERT_TRUE(run->wait_console("hello\r\n\x01\xff", seconds(2))) << run->console();
    run->type("key \x7f\x1b[A");
    EXPECT_TRUE(board.wait_for("key \x7f\x1b[A", seconds(2)));
    EXPECT_EQ(0, quit());
}

