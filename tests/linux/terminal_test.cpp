#include "quorvel_session.h"

#include <cerrno>
#include <thread>

using namespace bench;
using std::chrono::duration_cast;
using std::chrono::steady_clock;

namespace {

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

TEST_F(Terminal, CtrlRGivesOnePulseAndBoardBytesNeverActAsKeys)
{
    start({});
    ASSERT_TRUE(wait_reset_done());

    const auto typed_at = now_monotonic();
    run->type("\x12");
    ASSERT_TRUE(board.wait_for("\x12", seconds(2))) << "Ctrl-R goes to the board first";
    ASSERT_TRUE(wait_reset_done(2));
    std::vector<ModemEvent> dtr = dtr_events();
    ASSERT_EQ(5u, dtr.size());
    EXPECT_TRUE(dtr[3].set);
    EXPECT_FALSE(dtr[4].set);
    EXPECT_GE(ms_between(typed_at, dtr[3].when), 0);
    EXPECT_GE(ms_between(dtr[3].when, dtr[4].when), 500);
    EXPECT_LT(ms_between(dtr[3].when, dtr[4].when), 650);

    // From the board, Ctrl-R and Ctrl-X are only shown.
    board.send("<\x12\x18>");
    ASSERT_TRUE(run->wait_console("<\x12\x18>", seconds(2))) << run->console();
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_EQ(5u, dtr_events().size());
    EXPECT_TRUE(run->running());
    EXPECT_EQ(0, quit());
    EXPECT_EQ(5u, dtr_events().size());
}

TEST_F(Terminal, ControlKeysActOnlyWhenTheyAreTheLastKeyOfAPass)
{
    start({});
    ASSERT_TRUE(wait_reset_done());
    struct Paste {
        std::string keys;
        const char* why;
    };
    // Each paste arrives in one pass, read in chunks of four bytes.
    const Paste pastes[] = {
        {"ab\x18" "d", "inside a chunk"},
        {"\x18" "bcdef", "leading an earlier chunk"},
        {"abcd\x18" "e", "leading the last chunk, with more after it"},
        {"\x12" "bcdef", "Ctrl-R leading an earlier chunk"},
        {"ab\x12" "d", "Ctrl-R inside a chunk"},
    };
    std::string sent;
    for (const Paste& paste : pastes) {
        run->type(paste.keys);
        sent += paste.keys;
        ASSERT_TRUE(board.wait_for(sent, seconds(2))) << paste.why;
    }
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_TRUE(run->running());
    EXPECT_EQ(3u, dtr_events().size()) << "no pulse besides the start-up one";
    EXPECT_EQ(sent, board.received()) << "every key reaches the board unchanged";

    run->type("ab\x12");  // Ctrl-R after other keys, the last of the pass
    ASSERT_TRUE(wait_reset_done(2));
    run->type("abcdefg\x18");  // Ctrl-X the last of the pass, inside a chunk
    EXPECT_EQ(0, run->wait_exit(seconds(5)));
}

TEST_F(Terminal, ShowsBoardBytesOnTheTerminalAndSendsKeysUnchanged)
{
    start({});
    ASSERT_TRUE(wait_reset_done());
    board.send("hello\n\x01\xff");
    ASSERT_TRUE(run->wait_console("hello\r\n\x01\xff", seconds(2))) << run->console();
    run->type("key \x7f\x1b[A");
    EXPECT_TRUE(board.wait_for("key \x7f\x1b[A", seconds(2)));
    EXPECT_EQ(0, quit());
}

