// The host side of the terminal both programs share: which keys act, and how
// a line that went away is said, looked for and said to be back.

#include "terminal/terminal_actions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KeyAction, OnlyCtrlXCtrlRAndWhereUploadsAreAskedForCtrlUAct)
{
    struct Case {
        int key;
        bool asks_for_uploads;
        KeyAction action;
    };
    const Case cases[] = {
        {0x18, false, KeyAction::kLeave},      {0x18, true, KeyAction::kLeave},
        {0x12, false, KeyAction::kResetBoard}, {0x12, true, KeyAction::kResetBoard},
        {0x15, true, KeyAction::kAskForUpload}, {0x15, false, KeyAction::kNone},
        {'x', true, KeyAction::kNone},         {0x00, true, KeyAction::kNone},
        {0xE0, true, KeyAction::kNone},        {0x03, false, KeyAction::kNone},
        {0x98, true, KeyAction::kNone},  // Ctrl-X with the top bit set is another byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + (c.asks_for_uploads ? " with uploads" : ""));
        EXPECT_EQ(c.action, key_action(c.key, c.asks_for_uploads));
    }
}

const TerminalWords kWords = {.board_reset = "reset\n",
                              .reset_failed = "p: no reset on %s\n",
                              .line_gone = "p: \"%s\" gone\n",
                              .line_back = "p: %s back (%s)\n",
                              .waiting = "p: %s not there\n"};

TEST(LineWatch, SaysGoneOnceLooksTwiceASecondAndSaysBack)
{
    LineWatch watch(kWords);
    EXPECT_EQ("p: \"/dev/ttyUSB0\" gone\n", watch.lost("/dev/ttyUSB0", 1000));
    EXPECT_FALSE(watch.look_due(1000));
    EXPECT_FALSE(watch.look_due(1499));
    EXPECT_TRUE(watch.look_due(1500));
    EXPECT_EQ(1500, watch.next_look());

    // A look that doesn't find it says nothing and puts the next one off.
    EXPECT_EQ("", watch.looked("/dev/ttyUSB0", false, 1620));
    EXPECT_FALSE(watch.look_due(2119));
    EXPECT_TRUE(watch.look_due(2120));

    EXPECT_EQ("p: /dev/ttyUSB0 back (/dev/ttyUSB0)\n", watch.looked("/dev/ttyUSB0", true, 2120));
}

TEST(LineWatch, ANameHoldingTheMarkIsPutInAsItIs)
{
    EXPECT_EQ("p: \"%s%s\" gone\n", with_name(kWords.line_gone, "%s%s"));
    EXPECT_EQ("no name here\n", with_name("no name here\n", "COM3"));
}

}  // namespace
