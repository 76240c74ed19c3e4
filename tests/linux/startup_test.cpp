/*
 * Runs the real program against a simulated board and checks how a run starts and ends: its
 * messages, the settings it gives the line and the keyboard, and what becomes of a request made
 * around a reset. The tests wait for a sign of progress, such as the banner, a raw console or a
 * finished pulse, before they type or compare, since acting sooner would race the start-up. Open
 * failures, rates and resets are tables whose rows each run through one parameterized test.
 */
#include "port_list.h"
#include "quorvel_session.h"

#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <thread>

using namespace bench;

namespace {

// Spelled out here instead of calling usage_text, so a change to the program's wording shows up as
// a failure.
const std::string kUsage =
    "\nSerial terminal/uploader for Linux: Command line:\n\tquorvel [serial_device] [b=baudrate] [file.hex]\n\n";

// The rate is the one the line really runs at, not the one asked for: b=2400 gives a banner with
// 19200.
std::string banner(const std::string& port, int rate)
{
    return "Terminal 2012-1: Opened \"" + port + "\" @ " + std::to_string(rate) +
           " baud\nCtrl-X to exit\nCtrl-R RESET remote device\n";
}

}  // namespace

class Startup : public QuorvelSession {};

// Usage goes to standard output and the banner to standard error, so the two are compared apart.
// With no b= argument the rate is 19200.
TEST_F(Startup, PrintsUsageAndBannerThenCtrlXEndsWithStatus0)
{
    start_attached({});
    ASSERT_TRUE(run->wait_console_raw(seconds(5)));
    EXPECT_EQ(0, quit());
    EXPECT_EQ(kUsage, run->out());
    EXPECT_EQ(banner(board.port_path(), 19200), run->err());
    EXPECT_TRUE(board.wait_for("\x18", seconds(1))) << "Ctrl-X is sent to the board before it acts";
}

TEST_F(Startup, WithoutModemLinesTheIoctlFailuresAreReportedAndTheRunGoesOn)
{
    // A pty has no DTR or RTS: two failures at open, one at the reset pulse.
    start_exactly({QUORVEL_PATH, board.port_path()}, false);
    // The colon right after "ioctl" matters: the two failures at open read "ioctl failed: ", so
    // this text matches only the third one, at the pulse, which comes after the banner.
    ASSERT_TRUE(run->wait_err("ioctl: ", seconds(5))) << run->err();
    EXPECT_EQ(0, quit());
    const std::string failure = ": Inappropriate ioctl for device\n";
    EXPECT_EQ("ioctl failed" + failure + "ioctl failed" + failure + banner(board.port_path(), 19200) + "ioctl" +
                  failure,
              run->err());
}

TEST_F(Startup, StandardInputThatIsNotATerminalEndsWith255BeforeTouchingTheLine)
{
    struct termios before = board.line_settings();
    RunOptions options;
    options.argv = {QUORVEL_PATH, board.port_path()};
    options.console_is_terminal = false;
    ProgramRun piped(options);
    EXPECT_EQ(255, piped.wait_exit(seconds(5)));
    EXPECT_EQ("\nInput must be from a keyboard.\n", piped.err());
    EXPECT_EQ("", piped.out());
    struct termios after = board.line_settings();
    // Setting up the line would show in these two checks, as raw mode clears ICANON and ECHO and
    // the default rate is 19200.
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));
}

// The name becomes the end of the test's name, so it may hold only letters and digits.
// expected_err is the whole of standard error, not a part of it.
struct OpenFailure {
    const char* name;
    std::string device;
    std::string expected_err;
};

// GoogleTest finds this overload by argument type and uses it in its messages; without it a row
// would be printed as a dump of its bytes.
void PrintTo(const OpenFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

class OpenFailures : public QuorvelSession, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailures, EndWithStatus1AndLeaveTheKeyboardAlone)
{
    start_exactly({QUORVEL_PATH, GetParam().device}, false);
    EXPECT_EQ(1, run->wait_exit(seconds(5)));
    EXPECT_EQ(kUsage, run->out());
    EXPECT_EQ(GetParam().expected_err, run->err());
    EXPECT_NE(0u, run->console_settings().c_lflag & ICANON);
    // O_NONBLOCK belongs to the open terminal, not to the process, so leaving it on would also
    // affect other programs that share it.
    EXPECT_EQ(0, run->console_status_flags() & O_NONBLOCK);
}

// At 5005 characters this exceeds Linux's path limit of 4096, so the open fails, and the message
// must still quote the path uncut.
const std::string kLongPath = "/dev/" + std::string(5000, 'x');

// The rows fail at different points. Only the missing device is followed by the device list.
// /dev/null does open, so both modem line calls fail first and the terminal set-up then ends the
// run.
INSTANTIATE_TEST_SUITE_P(
    Devices, OpenFailures,
    ::testing::Values(
        OpenFailure{"MissingThenTheDevicesPresent", "/dev/quorvel-no-such-device",
                    "\nUnable to open \"/dev/quorvel-no-such-device\": No such file or directory\n" +
                        serial_device_list("/dev", "/sys")},
        OpenFailure{"PathOfAnyLength", kLongPath, "\nUnable to open \"" + kLongPath + "\": File name too long\n"},
        OpenFailure{"NotATerminal", "/dev/null",
                    "ioctl failed: Inappropriate ioctl for device\nioctl failed: Inappropriate ioctl for device\n"
                    "Inappropriate ioctl for device\n"}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return info.param.name; });

// speed is the termios constant and reported is the number in the banner; both are needed because
// B19200 is a code, not the value 19200.
struct RateCase {
    const char* name;
    std::vector<std::string> arguments;
    speed_t speed;
    int reported;
    std::string warning = "";  // the line before the banner, for a rate that runs otherwise
};

void PrintTo(const RateCase& rate, std::ostream* out)
{
    *out << rate.name;
}

class Rates : public QuorvelSession, public ::testing::WithParamInterface<RateCase> {};

TEST_P(Rates, TheLineRunsAtTheTableSpeedAndTheBannerSaysSo)
{
    start_attached(GetParam().arguments);
    ASSERT_TRUE(run->wait_err("RESET remote device\n", seconds(5)));
    const struct termios line = board.line_settings();
    // termios has separate input and output speeds, so both are checked.
    EXPECT_EQ(GetParam().speed, cfgetispeed(&line));
    EXPECT_EQ(GetParam().speed, cfgetospeed(&line));
    EXPECT_EQ(0, quit());
    EXPECT_EQ(GetParam().warning + banner(board.port_path(), GetParam().reported), run->err());
}

std::string not_a_table_rate(const std::string& argument)
{
    return "quorvel: \"" + argument +
           "\": rates are 4800, 9600, 19200, 38400, 57600 and 115200: the line runs at 19200 baud\n";
}

// 2400 and 230400 lie below and above the table, and both fall back to 19200 with the same
// warning, while "abc" gets another. With b=9600 then b=57600, the result 57600 shows that the
// last one counts, and no warning is expected.
INSTANTIATE_TEST_SUITE_P(
    Table, Rates,
    // The table's rates are played on the port in-process (serial_port_test);
    // here the real program, from its command line and its warnings to the
    // line it sets.
    ::testing::Values(RateCase{"Unknown2400", {"b=2400"}, B19200, 19200, not_a_table_rate("b=2400")},
                      RateCase{"Unknown230400", {"b=230400"}, B19200, 19200, not_a_table_rate("b=230400")},
                      RateCase{"NotANumber", {"b=abc"}, B19200, 19200,
                               "quorvel: \"b=abc\" is not a rate: the line runs at 19200 baud\n"},
                      RateCase{"LaterWins", {"b=9600", "b=57600"}, B57600, 57600}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

// The line starts with nearly every relevant flag on, so a flag that raw mode clears can be told
// from one it leaves alone. Of the ten input flags set here, only IXOFF and IMAXBEL may remain.
TEST_F(Startup, MakesTheLineRawAndKeepsWhatRawModeDoesNotConcern)
{
    struct termios cooked = board.line_settings();
    cooked.c_iflag = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IMAXBEL;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_lflag = ECHO | ECHONL | ICANON | ISIG | IEXTEN | ECHOE;
    // CSIZE is a field of several bits, so it is cleared first: adding CS7 to an existing CS8
    // would still read as CS8.
    cooked.c_cflag = (cooked.c_cflag & ~(CSIZE | CBAUD)) | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | CLOCAL | CREAD;
    cooked.c_cc[VMIN] = 5;
    cooked.c_cc[VTIME] = 3;
    cooked.c_cc[VINTR] = 0x07;
    board.set_line_settings(cooked);

    start_attached({"b=9600"});
    ASSERT_TRUE(run->wait_err("RESET remote device\n", seconds(5)));
    const struct termios line = board.line_settings();
    EXPECT_EQ(unsigned(IXOFF | IMAXBEL), line.c_iflag);
    EXPECT_EQ(unsigned(ONLCR), line.c_oflag);
    EXPECT_EQ(unsigned(ECHOE), line.c_lflag);
    EXPECT_EQ(unsigned(CS8), line.c_cflag & CSIZE);
    EXPECT_EQ(0u, line.c_cflag & PARENB);
    EXPECT_EQ(unsigned(PARODD | CSTOPB | CRTSCTS | CLOCAL | CREAD),
              line.c_cflag & (PARODD | CSTOPB | CRTSCTS | CLOCAL | CREAD));
    // VMIN and VTIME must stay as found; glibc's cfmakeraw would have made them 1 and 0.
    EXPECT_EQ(5, line.c_cc[VMIN]);
    EXPECT_EQ(3, line.c_cc[VTIME]);
    EXPECT_EQ(0x07, line.c_cc[VINTR]);
    EXPECT_EQ(0, quit());
}

TEST_F(Startup, KeyboardIsRawWhileRunningAndAsBeforeAfterCtrlX)
{
    start_attached({});
    const struct termios before = run->console_settings();
    const int flags_before = run->console_status_flags();
    ASSERT_TRUE(run->wait_console_raw(seconds(5)));
    ASSERT_TRUE(wait_reset_done());

    const struct termios during = run->console_settings();
    EXPECT_EQ(0u, during.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    EXPECT_EQ(before.c_iflag, during.c_iflag) << "CR to LF and XON/XOFF stay";
    EXPECT_EQ(before.c_oflag, during.c_oflag);
    // Masking with both flags and comparing with one shows that O_NONBLOCK is on and O_APPEND is
    // off.
    EXPECT_EQ(O_NONBLOCK, run->console_status_flags() & (O_NONBLOCK | O_APPEND));

    // Signal keys are bytes for the board now, and CR arrives as LF.
    run->type("\x03");
    ASSERT_TRUE(board.wait_for("\x03", seconds(2)));
    run->type("\r");
    // The board's received bytes add up, so this wait names the earlier 0x03 as well.
    ASSERT_TRUE(board.wait_for("\x03\n", seconds(2)));
    EXPECT_TRUE(run->running());

    EXPECT_EQ(0, quit());
    const struct termios after = run->console_settings();
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(0, std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc));
    EXPECT_EQ(flags_before, run->console_status_flags());
    // The comparison above would also pass if the flag had been on in both readings, so it is
    // checked by itself.
    EXPECT_EQ(0, run->console_status_flags() & O_NONBLOCK);
}

// A board that restarted must never get the reply to a request it made
// before: what it sent until the reset pulse ended is shown as text, and the
// first request after the restart gets its own reply.
struct StaleRequestCase {
    const char* name;
    bool by_ctrl_r;  // false: the start-up reset
};

void PrintTo(const StaleRequestCase& stale, std::ostream* out)
{
    *out << stale.name;
}

class StaleRequests : public QuorvelSession, public ::testing::WithParamInterface<StaleRequestCase> {};

// The same request is sent twice, once before the pulse ends and once after the restart. Only the
// second may be answered, so the board must hold exactly one reply at the end.
TEST_P(StaleRequests, ARequestSentBeforeTheResetEndedIsShownAndNeverAnswered)
{
    dir.write("cfg.txt", "prefix=>\n");
    // The request is 0xe0, "A", the length 7 and the seven characters of the name. The literals
    // are split because "A" and the "c" of "cfg.txt" are hex digits and would be read as part of
    // the escape before them.
    const std::string request = std::string("\xe0" "A\x07") + "cfg.txt";
    start({});
    ASSERT_TRUE(run->wait_err("RESET remote device\n", seconds(5)));
    std::string keys;
    if (GetParam().by_ctrl_r) {
        ASSERT_TRUE(wait_reset_done());
        run->type("\x12");
        keys = "\x12";
        // Sent while DTR holds the board in reset: before the pulse ends.
        const auto deadline = std::chrono::steady_clock::now() + seconds(3);
        // The fourth DTR event is the start of the Ctrl-R pulse, after the drop at open and the
        // start-up pulse's set and clear. Sending right then puts the request inside the pulse.
        while (dtr_events().size() < 4 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        ASSERT_EQ(4u, dtr_events().size());
    }
    board.send(request);
    ASSERT_TRUE(wait_reset_done(GetParam().by_ctrl_r ? 2 : 1));
    std::this_thread::sleep_for(milliseconds(700));  // past the start-up's wait after the pulse
    EXPECT_EQ(keys, board.received()) << "no reply to the request made before the restart";
    EXPECT_TRUE(run->wait_console(request, seconds(2))) << "shown as text";

    board.send(request);
    // The reply is two zero bytes, built by count because a string made from a "\0\0" literal
    // would be empty.
    EXPECT_TRUE(board.wait_for(keys + std::string(2, '\0'), seconds(3))) << "the restarted board's own reply";
    // Leaves time for a late second reply to arrive, which the exact comparison would then catch.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(keys + std::string(2, '\0'), board.received());
    EXPECT_EQ(0, quit());
}

INSTANTIATE_TEST_SUITE_P(Resets, StaleRequests,
                         ::testing::Values(StaleRequestCase{"AtStartUp", false}, StaleRequestCase{"ByCtrlR", true}),
                         [](const ::testing::TestParamInfo<StaleRequestCase>& info) { return info.param.name; });
