// The port object in-process on the simulated board's pty: the speed table
// and the banner for every rate the command line may give, and an opening
// again that puts back the same settings without a banner, through a name
// that leads to the pty; a pty named by its number is never opened again.

#include "command_line.h"
#include "descriptor_capture.h"
#include "serial.h"
#include "sim_board.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace bench;

namespace {

std::string banner(const std::string& port, int rate)
{
    return "Terminal 2012-1: Opened \"" + port + "\" @ " + std::to_string(rate) +
           " baud\nCtrl-X to exit\nCtrl-R RESET remote device\n";
}

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct RateCase {
    std::vector<std::string> arguments;
    speed_t speed;
    int reported;
};

class PortOnAPty : public ::testing::Test {
protected:
    // Opens the board's line as quorvel would with `arguments`; returns what it printed.
    std::string open_with(SerialPort& port, const std::vector<std::string>& arguments, int& result)
    {
        return open_with(port, board.port_path(), arguments, result);
    }
    std::string open_with(SerialPort& port, const std::string& path, const std::vector<std::string>& arguments,
                          int& result)
    {
        std::vector<const char*> argv = {"quorvel"};
        for (const std::string& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        const Settings settings = read_command_line(static_cast<int>(argv.size()), argv.data());
        {
            DescriptorCapture errors(STDERR_FILENO, dir.file("errors"));
            result = OpenSerial(port, path.c_str(), settings.rate);
        }
        return dir.read("errors");
    }

    SimBoard board;
    TempDir dir;
};

TEST_F(PortOnAPty, TheLineRunsAtTheTableSpeedAndTheBannerSaysSo)
{
    const RateCase cases[] = {
        {{"b=4800"}, B4800, 4800},       {{"b=9600"}, B9600, 9600},
        {{"b=38400"}, B38400, 38400},    {{"b=57600"}, B57600, 57600},
        {{"b=115200"}, B115200, 115200}, {{"b=19200"}, B19200, 19200},
        {{"b=2400"}, B19200, 19200},     {{"b=230400"}, B19200, 19200},
        {{"b=abc"}, B19200, 19200},      {{}, B19200, 19200},
        {{"b=9600", "b=57600"}, B57600, 57600},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        SerialPort port;
        int result = -1;
        const std::string printed = open_with(port, c.arguments, result);
        ASSERT_EQ(0, result);
        const struct termios line = board.line_settings();
        EXPECT_EQ(c.speed, cfgetispeed(&line));
        EXPECT_EQ(c.speed, cfgetospeed(&line));
        EXPECT_TRUE(ends_with(printed, banner(board.port_path(), c.reported))) << printed;
    }
}

// After the adapter has come back (a new pty behind the same link): the
// same path, the same raw line at the same speed, whatever another program
// left on it meanwhile; no banner.
TEST_F(PortOnAPty, OpeningAgainPutsBackTheSameSettingsQuietly)
{
    const std::string link = dir.file("by-id");
    ASSERT_EQ(0, symlink(board.port_path().c_str(), link.c_str()));
    SerialPort port;
    int result = -1;
    open_with(port, link, {"b=57600"}, result);
    ASSERT_EQ(0, result);
    const struct termios opened = board.line_settings();
    port.close();
    EXPECT_FALSE(port.is_open());

    SimBoard replugged;
    ASSERT_EQ(0, unlink(link.c_str()));
    ASSERT_EQ(0, symlink(replugged.port_path().c_str(), link.c_str()));
    struct termios cooked = opened;
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_iflag |= ICRNL;
    cfsetispeed(&cooked, B9600);
    cfsetospeed(&cooked, B9600);
    replugged.set_line_settings(cooked);

    {
        DescriptorCapture errors(STDERR_FILENO, dir.file("errors"));
        ASSERT_TRUE(port.reopen());
    }
    EXPECT_EQ(std::string::npos, dir.read("errors").find("Terminal 2012-1")) << "no banner on opening again";
    EXPECT_TRUE(port.is_open());
    EXPECT_EQ(link, port.path());
    const struct termios again = replugged.line_settings();
    EXPECT_EQ(B57600, cfgetispeed(&again));
    EXPECT_EQ(opened.c_lflag, again.c_lflag);
    EXPECT_EQ(opened.c_iflag, again.c_iflag);
    EXPECT_EQ(opened.c_cflag, again.c_cflag);
    EXPECT_TRUE(replugged.exclusive()) << "taken for this program alone again";
}

TEST_F(PortOnAPty, APortNeverOpenedCannotBeOpenedAgain)
{
    SerialPort port;
    EXPECT_FALSE(port.can_come_back());
    EXPECT_FALSE(port.reopen());
    EXPECT_FALSE(port.is_open());
}

// A gone pty's number is the next pty's: here the pty is still there and
// free, and it is still not taken again under its number.
TEST_F(PortOnAPty, APtyNamedByItsNumberIsNeverOpenedAgain)
{
    SerialPort port;
    int result = -1;
    open_with(port, {}, result);
    ASSERT_EQ(0, result);
    EXPECT_FALSE(port.can_come_back());
    port.close();
    ASSERT_FALSE(board.exclusive());

    EXPECT_FALSE(port.reopen());
    EXPECT_FALSE(port.is_open());
    EXPECT_FALSE(board.exclusive()) << "the pty was taken again";
}

}  // namespace
