// The example firmware (board/examples/logger.c) built for this machine and
// run as the board on a pty, against the real quorvel: it reads its
// configuration from quorvel's directory and logs the lines typed at
// quorvel's terminal into a file there.

#include "logger.h"
#include "quorvel_line.h"

#include <future>
#include <gtest/gtest.h>

using kit::QuorvelOnTheLine;
using std::chrono::milliseconds;
using std::chrono::seconds;

class LoggerExample : public QuorvelOnTheLine {
protected:
    // Powers the board on: the firmware runs until it has closed its log.
    void power_on()
    {
        firmware = std::async(std::launch::async, [this] { logger_run(&link); });
    }

    // The keys of one line, once the board has echoed the one before.
    void type_line(const std::string& text)
    {
        run->type(text + "\r");  // Enter: the terminal hands it on as LF
        // The echo, as the console shows it (its output turns "\n" into "\r\n").
        ASSERT_TRUE(run->wait_console(text + "\r\r\n", seconds(10))) << run->console();
    }

    bool firmware_ended() { return firmware.wait_for(seconds(15)) == std::future_status::ready; }

    void TearDown() override
    {
        if (firmware.valid() && !firmware_ended()) {
            run->type("\r");  // an empty line ends the log
        }
    }

    std::future<void> firmware;
};

TEST_F(LoggerExample, ReadsItsConfigurationAndLogsTypedLines)
{
    dir.write("logger.cfg", "lines=2\nprefix=[T1] \n");
    start_quorvel();
    power_on();
    ASSERT_TRUE(run->wait_console("an empty one ends", seconds(10))) << run->console();
    EXPECT_EQ(std::string::npos, run->console().find("no logger.cfg"));
    type_line("first line");
    type_line("second");
    ASSERT_TRUE(firmware_ended()) << "the configuration said two lines";
    ASSERT_TRUE(run->wait_console("logger: lines logged: 2\r", seconds(10))) << run->console();
    EXPECT_EQ("[T1] first line\n[T1] second\n", dir.read("log.txt"));
    EXPECT_EQ(0, quit());
    EXPECT_NE(std::string::npos, run->err().find("\rLeu 21\n")) << run->err();
    EXPECT_NE(std::string::npos, run->err().find("\rN = 16\rN = 28\n")) << run->err();
}

TEST_F(LoggerExample, WithoutConfigurationItSaysSoAndLogsPlainLinesUntilAnEmptyOne)
{
    start_quorvel();
    power_on();
    ASSERT_TRUE(run->wait_console("an empty one ends", seconds(10))) << run->console();
    EXPECT_NE(std::string::npos, run->console().find("logger: no logger.cfg (error 2), no prefix")) << run->console();
    type_line("only this");
    run->type("\r");
    ASSERT_TRUE(firmware_ended());
    ASSERT_TRUE(run->wait_console("logger: lines logged: 1\r", seconds(10))) << run->console();
    EXPECT_EQ("only this\n", dir.read("log.txt"));
    EXPECT_EQ(0, quit());
}
