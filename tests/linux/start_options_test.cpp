// The added arguments of quorvel, run for real: help, version and the device
// list open nothing, attaching leaves the board running, and what does not
// run as written is said once.

#include "settings/options.h"
#include "port_list.h"
#include "quorvel_session.h"

#include <sys/stat.h>

#include <termios.h>

using namespace bench;

namespace {

using StartOptions = QuorvelSession;

TEST_F(StartOptions, HelpAndVersionAnswerWhateverStandardInputIsAndTouchNothing)
{
    // A rate the program would never set, to see that the line stays as it was.
    termios before = board.line_settings();
    cfsetspeed(&before, B1200);
    board.set_line_settings(before);

    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    const Case cases[] = {
        {{board.port_path(), "--help"}, help_text(quorvel_program())},
        {{"-h", board.port_path(), "b=115200"}, help_text(quorvel_program())},
        {{board.port_path(), "--version"}, "quorvel " + std::string(QUORVEL_TEST_VERSION) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        EXPECT_EQ(0, run_piped(c.arguments));
        EXPECT_EQ(c.out, piped->out());
        EXPECT_EQ("", piped->err());
        const termios after = board.line_settings();
        EXPECT_EQ(B1200, cfgetospeed(&after)) << "the device was set up";
        EXPECT_TRUE(dtr_events().empty()) << "a modem line was touched";
    }
    EXPECT_EQ("", board.received());
}

// A config file that is a FIFO or a device is never read, even by
// --version or --profiles, which say why there are no profiles.
TEST_F(StartOptions, AConfigFileThatIsAFifoOrADeviceHoldsNoAnswer)
{
    const std::string fifo = dir.file("config.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    for (const std::string& config : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(config);
        EXPECT_EQ(0, run_piped({"--config", config, "--version"}));
        EXPECT_EQ("quorvel " + std::string(QUORVEL_TEST_VERSION) + "\n", piped->out());
        EXPECT_EQ(0, run_piped({"--config", config, "--profiles"}));
        EXPECT_EQ("No profiles in " + config + "\n", piped->out());
        EXPECT_EQ("quorvel: the config file \"" + config + "\" is not a regular file (a FIFO or a device): not read\n",
                  piped->err());
    }
}

TEST_F(StartOptions, HelpFromAKeyboardOpensNothingEither)
{
    start({"--help"});
    EXPECT_EQ(0, run->wait_exit(seconds(5)));
    EXPECT_EQ(help_text(quorvel_program()), run->out());
    EXPECT_EQ("", run->err());
    EXPECT_TRUE(dtr_events().empty()) << "the board was reset";
    EXPECT_NE(0u, run->console_settings().c_lflag & ICANON) << "the keyboard was left raw";
}

TEST_F(StartOptions, ListPrintsTheSerialDevicesOfThisMachine)
{
    EXPECT_EQ(0, run_piped({"--list"}));
    EXPECT_EQ(serial_device_list("/dev", "/sys"), piped->out());
    EXPECT_EQ("", piped->err());
}

TEST_F(StartOptions, AttachGivesNoResetPulseAndCtrlRStillResets)
{
    start({"--attach"});
    ASSERT_TRUE(run->wait_console_raw(seconds(5)));
    run->type("a");
    ASSERT_TRUE(board.wait_for("a", seconds(2))) << "the terminal runs at once";
    const std::vector<ModemEvent> at_start = dtr_events();
    ASSERT_EQ(1u, at_start.size()) << "only DTR dropped at open";
    EXPECT_FALSE(at_start[0].set);

    run->type("\x12");
    ASSERT_TRUE(wait_reset_done(1));
    const std::vector<ModemEvent> after = dtr_events();
    ASSERT_EQ(3u, after.size());
    EXPECT_TRUE(after[1].set);
    EXPECT_FALSE(after[2].set);
    EXPECT_EQ(0, quit());
    EXPECT_EQ("a\x12\x18", board.received());
}

TEST_F(StartOptions, AMissingDeviceIsReportedThenTheDevicesPresentAreListed)
{
    start_exactly({QUORVEL_PATH, "/dev/quorvel-no-such-device"}, false);
    EXPECT_EQ(1, run->wait_exit(seconds(5)));
    EXPECT_EQ("\nUnable to open \"/dev/quorvel-no-such-device\": No such file or directory\n" +
                  serial_device_list("/dev", "/sys"),
              run->err());
}

TEST_F(StartOptions, ArgumentsThatDoNotRunAsWrittenAreNamedBeforeTheUsageText)
{
    start_attached({"b=230400", "115200"});
    ASSERT_TRUE(run->wait_err("RESET remote device\n", seconds(5)));
    EXPECT_EQ(0, quit());
    EXPECT_EQ("quorvel: \"115200\" ignored: a rate is written b=115200\n"
              "quorvel: \"b=230400\": rates are 4800, 9600, 19200, 38400, 57600 and 115200: the line runs at 19200 baud\n"
              "Terminal 2012-1: Opened \"" + board.port_path() + "\" @ 19200 baud\nCtrl-X to exit\nCtrl-R RESET remote device\n",
              run->err());
    EXPECT_EQ(usage_text(quorvel_program()) + "\n", run->out());
}

}  // namespace
