// The line as the port has it after the open, for --baud, --line and --flow:
// in-process on the simulated board's pty (the rate read back through
// termios2), then the whole program with a profile, as a person runs it.

#include "any_rate.h"
#include "descriptor_capture.h"
#include "settings/profiles.h"
#include "quorvel_session.h"
#include "serial.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <termios.h>
#include <unistd.h>

using namespace bench;

namespace {

std::string banner(const std::string& port, int rate)
{
    return "Terminal 2012-1: Opened \"" + port + "\" @ " + std::to_string(rate) +
           " baud\nCtrl-X to exit\nCtrl-R RESET remote device\n";
}

PortSettings asked(int baud, const char* framing, Flow flow)
{
    PortSettings line;
    line.baud = baud;
    if (framing != nullptr) {
        parse_framing(framing, line);
    }
    line.flow = flow;
    return line;
}

class LineOnAPty : public ::testing::Test {
protected:
    // What an earlier program left: two stop bits, RTS/CTS and XON/XOFF on, 9600 baud.
    void leave_line_as_another_program_did()
    {
        struct termios left = board.line_settings();
        left.c_cflag |= CSTOPB | CRTSCTS;
        left.c_iflag |= IXON | IXOFF;
        cfsetispeed(&left, B9600);
        cfsetospeed(&left, B9600);
        board.set_line_settings(left);
    }

    std::string open_with(SerialPort& port, const PortSettings& line, int& result)
    {
        DescriptorCapture errors(STDERR_FILENO, dir.file("errors"));
        result = OpenSerial(port, board.port_path().c_str(), -1, line);
        return dir.read("errors");
    }

    SimBoard board;
    TempDir dir;
};

struct LineCase {
    const char* name;
    PortSettings line;
    int rate;             // read back from the port
    tcflag_t cflags;      // CSTOPB and CRTSCTS as the port has them
    tcflag_t iflags;      // IXON and IXOFF
    std::string after_banner;
};

TEST_F(LineOnAPty, TheRateFramingAndFlowArePutOnThePortAndNamed)
{
    const LineCase cases[] = {
        // Not asked: stop bits and flow control stay as found (raw mode alone
        // clears IXON), no line after the banner.
        {"nothing asked", asked(0, nullptr, Flow::as_found), 19200, CSTOPB | CRTSCTS, IXOFF, ""},
        {"a rate of the table", asked(921600, nullptr, Flow::as_found), 921600, CSTOPB | CRTSCTS, IXOFF,
         "Line 8N2, flow rtscts\n"},
        {"the highest of the table", asked(4000000, nullptr, Flow::as_found), 4000000, CSTOPB | CRTSCTS, IXOFF,
         "Line 8N2, flow rtscts\n"},
        {"a rate outside it, through termios2", asked(1234567, nullptr, Flow::none), 1234567, CSTOPB, 0,
         "Line 8N2, flow none\n"},
        {"one stop bit, no flow", asked(0, "8N1", Flow::none), 19200, 0, 0, "Line 8N1, flow none\n"},
        {"rtscts", asked(0, "8N2", Flow::rtscts), 19200, CSTOPB | CRTSCTS, 0, "Line 8N2, flow rtscts\n"},
        {"xonxoff", asked(0, "8n1", Flow::xonxoff), 19200, 0, IXON | IXOFF, "Line 8N1, flow xonxoff\n"},
        // A pty is always 8 bits without parity: what it kept is said.
        {"parity a pty can't do", asked(0, "7E1", Flow::none), 19200, 0, 0,
         "quorvel: the driver of \"@\" keeps 8N1, not 7E1\nLine 8N1, flow none\n"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        leave_line_as_another_program_did();
        SerialPort port;
        int result = -1;
        const std::string printed = open_with(port, c.line, result);
        ASSERT_EQ(0, result) << printed;
        const struct termios line = board.line_settings();
        EXPECT_EQ(c.rate, rate_in_force(port.fd()));
        EXPECT_EQ(c.cflags, line.c_cflag & (CSTOPB | CRTSCTS));
        EXPECT_EQ(c.iflags, line.c_iflag & (IXON | IXOFF));
        std::string after = c.after_banner;
        if (after.find('@') != std::string::npos) {
            after.replace(after.find('@'), 1, board.port_path());
        }
        // A pty has no modem lines.
        const std::string no_modem_lines = "ioctl failed: Inappropriate ioctl for device\n";
        EXPECT_EQ(no_modem_lines + no_modem_lines + banner(board.port_path(), c.rate) + after, printed);
    }
}

// The C library reads a pty's settings back and calls the parity it
// dropped an error, but only when nothing else changed: the second open at
// the same rate is the one that met it.
TEST_F(LineOnAPty, ParityAPtyCantDoIsSaidOnEveryOpenNotOnlyTheFirst)
{
    for (int open = 1; open <= 3; ++open) {
        SCOPED_TRACE(open);
        SerialPort port;
        int result = -1;
        const std::string printed = open_with(port, asked(0, "8E1", Flow::as_found), result);
        ASSERT_EQ(0, result) << printed;
        EXPECT_NE(std::string::npos, printed.find("quorvel: the driver of \"" + board.port_path() +
                                                  "\" keeps 8N1, not 8E1\nLine 8N1")) << printed;
        EXPECT_EQ(19200, rate_in_force(port.fd()));
        EXPECT_EQ(0u, board.line_settings().c_lflag & (ICANON | ECHO)) << "the line was not made raw";
    }
}

// After an unplug the port comes back, on the new device its link leads
// to, at the rate that only termios2 can set.
TEST_F(LineOnAPty, OpeningAgainPutsBackARateOutsideTheTable)
{
    const std::string link = dir.file("by-id");
    ASSERT_EQ(0, symlink(board.port_path().c_str(), link.c_str()));
    SerialPort port;
    {
        DescriptorCapture errors(STDERR_FILENO, dir.file("errors"));
        ASSERT_EQ(0, OpenSerial(port, link.c_str(), -1, asked(250000, "8N2", Flow::none)));
    }
    port.close();
    SimBoard plugged_again;
    ASSERT_EQ(0, unlink(link.c_str()));
    ASSERT_EQ(0, symlink(plugged_again.port_path().c_str(), link.c_str()));
    {
        DescriptorCapture errors(STDERR_FILENO, dir.file("errors"));
        ASSERT_TRUE(port.reopen()) << dir.read("errors");
    }
    EXPECT_EQ(250000, rate_in_force(port.fd()));
    EXPECT_EQ(unsigned(CSTOPB), plugged_again.line_settings().c_cflag & (CSTOPB | CRTSCTS));
}

class ProfileRun : public QuorvelSession {
protected:
    // Starts quorvel with `arguments` and the config file `config` in its usual place.
    void start_with_config(const std::string& config, const std::vector<std::string>& arguments,
                           bool preload_recorder = true)
    {
        mkdir(dir.file("config").c_str(), 0755);
        mkdir(dir.file("config/quorvel").c_str(), 0755);
        dir.write("config/quorvel/config", config);
        RunOptions options;
        options.argv = {QUORVEL_PATH};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.working_directory = dir.path();
        options.env = {"XDG_CONFIG_HOME=" + dir.file("config"), "TZ=UTC"};
        if (preload_recorder) {
            options.env.push_back("LD_PRELOAD=" + modem_recorder_library());
            options.env.push_back("MODEM_RECORD=" + modem_record_path());
        }
        run = std::make_unique<ProgramRun>(options);
    }
};

// `quorvel pi`: a by-id style link to the board, 921600 baud, two stop bits,
// no reset, no file service, a dated log, and quiet.
TEST_F(ProfileRun, ABareWordRunsTheProfile)
{
    const std::string link = dir.file("usb-FTDI_FT232R_USB_UART_A10K3QZ-if00-port0");
    ASSERT_EQ(0, symlink(board.port_path().c_str(), link.c_str()));
    start_with_config("[default]\nbaud = 115200\n\n[pi]\nport = " + dir.file("usb-FTDI_*") +
                          "\nbaud = 921600\nline = 8N2\nattach = yes\nfiles = off\nlog = pi-%Y.log\nquiet = yes\n",
                      {"pi"}, false);
    ASSERT_TRUE(run->wait_console_raw(seconds(5))) << run->err();
    board.send("hello\xE0" "A");
    ASSERT_TRUE(run->wait_console("hello", seconds(5)));
    const struct termios line = board.line_settings();
    EXPECT_EQ(speed_t(B921600), cfgetospeed(&line));
    EXPECT_EQ(unsigned(CSTOPB), line.c_cflag & CSTOPB);
    EXPECT_EQ(0, quit());
    EXPECT_EQ("", run->out()) << "quiet: no usage text";
    EXPECT_EQ("quorvel: \"" + link + "\" has no modem lines: a reset can't reach the board\n" +
                  banner(link, 921600) + "Line 8N2, flow none\n",
              run->err());
    const std::string year = dated_name("%Y", static_cast<long long>(time(nullptr)));
    EXPECT_EQ(std::string("hello\xE0" "A"), dir.read("pi-" + year + ".log")) << "files=off: 0xE0 is a byte";
}

// Quiet on a port without modem lines: one note, however many resets.
TEST_F(ProfileRun, QuietGivesOneNoteForAPortWithoutModemLines)
{
    start_with_config("", {"-q", "-p", board.port_path()}, false);
    ASSERT_TRUE(run->wait_console_raw(seconds(5))) << run->err();
    run->type("\x12");
    ASSERT_TRUE(run->wait_err("reset failed", seconds(5))) << run->err();
    EXPECT_EQ(0, quit());
    EXPECT_EQ("", run->out());
    EXPECT_EQ("quorvel: \"" + board.port_path() + "\" has no modem lines: a reset can't reach the board\n" +
                  banner(board.port_path(), 19200) + "quorvel: reset failed: DTR can't be raised on \"" + board.port_path() + "\" (a pty or a network line has none)\n",
              run->err());
}

// A broken config file stops the run before the port is touched.
TEST_F(ProfileRun, AnErrorInTheConfigFileEndsTheRunBeforeTheLineIsTouched)
{
    const struct termios before = board.line_settings();
    start_with_config("[pi]\nbaud = 921600\nparity = even\n", {"pi", board.port_path()});
    EXPECT_EQ(1, run->wait_exit(seconds(5)));
    EXPECT_EQ("quorvel: " + dir.file("config/quorvel/config") + ":3: unknown key \"parity\"\n", run->err());
    EXPECT_EQ("", run->out());
    const struct termios after = board.line_settings();
    EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));
    EXPECT_TRUE(read_modem_record(modem_record_path()).empty()) << "no modem line touched";
}

}  // namespace
