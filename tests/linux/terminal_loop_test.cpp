// The terminal's keys and leaving, in-process: the console and the line are
// socket pairs and the reset pulse passes on the test's clock, so what a key
// did is read off the messages and the clock.

#include "session_in_process.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace {

using in_process::SessionInProcess;
using std::chrono::milliseconds;

class TerminalLoop : public SessionInProcess {
protected:
    // Everything the loop was given has been taken, and nothing ended it.
    void expect_still_running()
    {
        ASSERT_TRUE(clock.wait_for_rest());
        EXPECT_FALSE(loop_ended(milliseconds(0)));
    }
    std::string messages() { return errors.take_for(milliseconds(0)); }
};

// Ctrl-R goes to the board first, then holds DTR for 500 ms once and says so;
// the same bytes from the board are only shown.
TEST_F(TerminalLoop, CtrlRGivesOnePulseAndBoardBytesNeverActAsKeys)
{
    start_loop();
    const int64_t typed_at = clock.now();
    key_through("\x12");
    EXPECT_EQ(in_process::kResetSaid, errors.take_until(in_process::kResetSaid));
    EXPECT_EQ(500, clock.now() - typed_at) << "one pulse of 500 ms";

    const int64_t shown_at = clock.now();
    board.send("<\x12\x18>");
    EXPECT_EQ("<\x12\x18>", keyboard.take_until(">"));
    expect_still_running();
    EXPECT_EQ(shown_at, clock.now()) << "no pulse";
    EXPECT_EQ(in_process::kResetSaid, messages());
    EXPECT_EQ("\x12", board.take_for(milliseconds(0))) << "nothing the board sent went back to it";
}

// Keys and Ctrl-X typed while DTR is held: none is lost, and the Ctrl-X, the
// last key read after the pulse, ends the loop.
TEST_F(TerminalLoop, CtrlXTypedAheadDuringTheResetPulseEndsTheLoop)
{
    start_loop();
    clock.hold_sleeps();
    struct Release {
        TestClock& clock;
        ~Release() { clock.release_sleeps(); }  // also when the test stops early
    } release{clock};
    keyboard.send("\x12");
    ASSERT_TRUE(clock.wait_for_held_sleep()) << "no pulse began";
    keyboard.send("abc\x18");
    clock.release_sleeps();
    EXPECT_TRUE(loop_ended());
    EXPECT_EQ("\x12" "abc\x18", board.take_until("\x18"));
    EXPECT_EQ(in_process::kResetSaid, errors.take_until(in_process::kResetSaid));
}

// Each paste comes in one read of the console, taken in chunks of four keys;
// a control key acts only as the last key of the pass.
TEST_F(TerminalLoop, ControlKeysActOnlyWhenTheyAreTheLastKeyOfAPass)
{
    start_loop();
    struct Paste {
        std::string keys;
        const char* why;
    };
    const Paste pastes[] = {
        {"ab\x18" "d", "inside a chunk"},
        {"a\x18" "bc", "inside a chunk that ends the pass"},
        {"\x18" "bcdef", "leading an earlier chunk"},
        {"abcd\x18" "e", "leading the last chunk, with more after it"},
        {"\x12" "bcdef", "Ctrl-R leading an earlier chunk"},
        {"ab\x12" "d", "Ctrl-R inside a chunk"},
    };
    const int64_t started = clock.now();
    std::string sent;
    for (const Paste& paste : pastes) {
        SCOPED_TRACE(paste.why);
        sent += paste.keys;
        key_through(paste.keys);
        expect_still_running();
    }
    EXPECT_EQ(started, clock.now()) << "no pulse";
    EXPECT_EQ("", messages());
    EXPECT_EQ(sent, board.take_for(milliseconds(0))) << "every key reaches the board unchanged";

    key_through("ab\x12");  // Ctrl-R after other keys, the last of the pass
    EXPECT_EQ(in_process::kResetSaid, errors.take_until(in_process::kResetSaid));
    EXPECT_EQ(started + 500, clock.now());
    keyboard.send("abcdefg\x18");  // Ctrl-X the last of the pass, inside a chunk
    EXPECT_TRUE(loop_ended());
    EXPECT_EQ(sent + "ab\x12" "abcdefg\x18", board.take_until("g\x18"));
    EXPECT_EQ(in_process::kResetSaid, messages()) << "one pulse in all";
}

// Leaving puts the console's cursor at the start of a fresh line: a newline
// only when the board left its last line open.
TEST_F(TerminalLoop, LeavingPutsTheCursorAtTheStartOfAFreshLine)
{
    struct Case {
        std::string board_says;
        std::string console;
    };
    const Case cases[] = {
        {"prompt> ", "prompt> \n"},
        {"done\n", "done\n"},
        {"a\nb", "a\nb\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board_says);
        keyboard.clear();
        start_loop();
        board.send(c.board_says);
        EXPECT_EQ(c.board_says, keyboard.take_until(c.board_says));
        key_through("\x18");
        ASSERT_TRUE(loop_ended());
        session->leave_console(0);
        EXPECT_EQ(c.console, keyboard.take_for(milliseconds(20)));
    }
}

}  // namespace
