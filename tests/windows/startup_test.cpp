// Start-up of quorvane.exe: command line, port set-up, banner, reset pulse,
// choice of the upload file, and the ways it fails to start.

#include "quorvane_session.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/stat.h>

using namespace std::chrono;
using bench::SimBoard;
using wine::PortLink;
using wine::Quorvane;

namespace {

const std::string kBannerTail = "Ctrl-X para sair\r\nCtrl-U (Upload) Envia arquivo hex\r\nCtrl-R Reset (Pulsa DTR)\r\n";

std::string banner(const std::string& port, int rate)
{
    return "Terminal " + port + " " + std::to_string(rate) + "baud\r\n" + kBannerTail;
}

using StartupTest = QuorvaneSession;

TEST_F(StartupTest, WithoutArgumentsOpensCom1At9600EightNoneOneWithoutFlowControlAndCtrlXEndsWithZero)
{
    // As another program might have left the line: 7E2 at 1200 with
    // hardware and software flow control.
    termios earlier = board.line_settings();
    cfsetspeed(&earlier, B1200);
    earlier.c_cflag = (earlier.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    earlier.c_iflag |= IXON | IXOFF;
    board.set_line_settings(earlier);

    Quorvane quorvane(dir, {});
    ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout)) << quorvane.run().out() << quorvane.run().err();
    EXPECT_EQ(banner("COM1", 9600), quorvane.run().out());

    const termios line = board.line_settings();
    EXPECT_EQ(B9600, cfgetospeed(&line));
    EXPECT_EQ(CS8, line.c_cflag & CSIZE);
    EXPECT_EQ(0u, line.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_EQ(0u, line.c_iflag & (IXON | IXOFF));

    quorvane.run().type("\x18");
    EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
    EXPECT_TRUE(board.wait_for_count(1, wine::kStepTimeout));
    EXPECT_EQ("\x18", board.received());
    EXPECT_EQ("", quorvane.run().err());
}

struct RateCase {
    std::vector<std::string> arguments;
    int rate;
    speed_t speed;
};

TEST_F(StartupTest, RateArguments)
{
    const RateCase cases[] = {
        {{"b=300"}, 300, B300},
        {{"b=115200"}, 115200, B115200},
        {{"baud=19200"}, 19200, B19200},
        {{"b=38400=2"}, 38400, B38400},    // the number follows the first "="
        {{"b=50"}, 9600, B9600},
        {{"b=230400"}, 9600, B9600},
        {{"b=57600", "b="}, 9600, B9600},  // no number undoes an earlier rate
        {{"b=57600", "b=fast"}, 9600, B9600},
        {{"b57600"}, 9600, B9600},         // no "="
        {{"rate=57600"}, 9600, B9600},     // doesn't begin with "b"
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        Quorvane quorvane(dir, {c.arguments});
        ASSERT_TRUE(quorvane.run().wait_out(kBannerTail, wine::kStartTimeout)) << quorvane.run().err();
        EXPECT_EQ(banner("COM1", c.rate), quorvane.run().out());
        const termios line = board.line_settings();
        EXPECT_EQ(c.speed, cfgetospeed(&line));
    }
}

struct PortCase {
    std::vector<std::string> arguments;
    std::string shown;
    int opened;  // COM number whose line the program set up
};

TEST_F(StartupTest, PortArguments)
{
    SimBoard board3;
    SimBoard board12;
    PortLink com3(3, board3.port_path());
    PortLink com12(12, board12.port_path());
    const PortCase cases[] = {
        {{"com3"}, "com3", 3},
        {{"COM3"}, "COM3", 3},
        {{"Com3"}, "Com3", 3},  // any case; COMX: ConnectionTest.PortNamesAndTheKeyboard...
        {{"\\\\.\\COM12"}, "\\\\.\\COM12", 12},
        {{"com12"}, "com12", 12},  // past COM9 only the device path opens it
        {{"com3", "COM12"}, "COM12", 12},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        // The rate marks the line that was set up; the others stay as they were.
        for (SimBoard* each : {&board, &board3, &board12}) {
            termios line = each->line_settings();
            cfsetspeed(&line, B1200);
            each->set_line_settings(line);
        }
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("b=300");
        Quorvane quorvane(dir, {arguments});
        ASSERT_TRUE(quorvane.run().wait_out(kBannerTail, wine::kStartTimeout)) << quorvane.run().err();
        EXPECT_EQ("Terminal " + c.shown + " 300baud\r\n" + kBannerTail, quorvane.run().out());
        const std::pair<int, SimBoard*> boards[] = {{1, &board}, {3, &board3}, {12, &board12}};
        for (const auto& numbered : boards) {
            const termios line = numbered.second->line_settings();
            EXPECT_EQ(numbered.first == c.opened ? B300 : B1200, cfgetospeed(&line)) << "COM" << numbered.first;
        }
    }
}

struct FailureCase {
    std::vector<std::string> arguments;
    std::string message;
};

TEST_F(StartupTest, PortThatCantBeOpenedOrSetUpEndsWithOne)
{
    // Wine opens any COM name it has a device for, even one that leads
    // nowhere, and all of COM1..COM255 have one; a directory can't be opened
    // for reading and writing, so CreateFileA fails there as for no port.
    PortLink com9(9, dir.file("unopenable"));
    ASSERT_EQ(0, mkdir(dir.file("unopenable").c_str(), 0700));
    PortLink com5(5, dir.write("not-a-line", "plain file"));
    const FailureCase cases[] = {
        {{"COM9"}, "N\xE3o abriu a COM9\r\n"},
        {{"com1.hex"}, "N\xE3o abriu a com1.hex\r\n"},  // a port name, not the file
        {{"COM5"}, "quorvane: COM5 recusou a configura\xE7\xE3o (SetCommState)\r\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        Quorvane quorvane(dir, {c.arguments});
        // Alone on its console, as after a double-click: the window stays
        // until a key is pressed.
        ASSERT_TRUE(quorvane.run().wait_err(c.message, wine::kStartTimeout)) << quorvane.run().err();
        ASSERT_TRUE(quorvane.run().wait_console_raw(wine::kStepTimeout));
        quorvane.run().type("k");
        EXPECT_EQ(1, quorvane.run().wait_exit(wine::kStartTimeout));
        EXPECT_EQ(c.message, quorvane.run().err());
        EXPECT_EQ("", quorvane.run().out());
    }
    EXPECT_EQ("", board.received());
}

struct UploadFileCase {
    std::vector<std::string> arguments;
    std::string uploaded;  // file whose lines the board gets, "" for none
    int rate;
};

TEST_F(StartupTest, UploadFileIsTheLastHexOrIhxArgument)
{
    const std::string kHex = ":0100000001FE\r\n:00000001FF\r\n";
    const std::string kIhx = ":0100000002FD\r\n:00000001FF\r\n";
    dir.write("firmware.hex", kHex);
    dir.write("firmware.ihx", kIhx);
    dir.write("firmware.HEX", kHex);
    dir.write("b=19200.hex", kHex);
    // Lines only get answers: no reply to Ctrl-X is left over for the next run.
    board.run(std::make_shared<bench::LineLoader>(std::vector<std::string>{"."}, hours(1)));
    const UploadFileCase cases[] = {
        {{"firmware.hex"}, kHex, 9600},
        {{"firmware.ihx"}, kIhx, 9600},
        {{"firmware.HEX"}, "", 9600},  // the ending is case-sensitive
        {{"firmware.hex", "firmware.ihx"}, kIhx, 9600},
        {{"b=19200.hex"}, kHex, 19200},  // rate and file at once
    };
    for (const UploadFileCase& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        board.clear_received();
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("--attach");  // the pulse before the upload is the next test's
        Quorvane quorvane(dir, {arguments});
        ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout)) << quorvane.run().err();
        quorvane.run().type("\x18");
        ASSERT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
        // The board's reader may still be taking the last key after the program has left.
        board.wait_for_count(c.uploaded.size() + 1, wine::kStepTimeout);
        EXPECT_EQ(c.uploaded + "\x18", board.received());
        EXPECT_EQ(banner("COM1", c.rate), quorvane.run().out());
    }
}

nanoseconds now_monotonic()
{
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
}

// Banner, 500 ms, DTR high for 500 ms, 500 ms, then the upload's first line.
TEST_F(StartupTest, ResetPulseBetweenTheBannerAndTheUpload)
{
    dir.write("app.hex", wine::hex_file(1));
    board.run(std::make_shared<bench::LineLoader>());
    Quorvane quorvane(dir, {{"app.hex"}});
    ASSERT_TRUE(quorvane.run().wait_out(kBannerTail, wine::kStartTimeout)) << quorvane.run().err();
    const nanoseconds banner_seen = now_monotonic();
    ASSERT_TRUE(board.wait_for_count(1, wine::kStepTimeout));
    const nanoseconds first_line = now_monotonic();
    ASSERT_TRUE(quorvane.wait_ready(wine::kStepTimeout));
    quorvane.run().type("\x18");
    ASSERT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));

    const std::vector<bench::ModemEvent> dtr = quorvane.dtr_events();
    ASSERT_EQ(2u, dtr.size());
    EXPECT_TRUE(dtr[0].set);
    EXPECT_FALSE(dtr[1].set);
    const auto between = [](nanoseconds from, nanoseconds to) { return duration_cast<milliseconds>(to - from).count(); };
    EXPECT_GE(between(banner_seen, dtr[0].when), 400);
    EXPECT_LE(between(banner_seen, dtr[0].when), 900);
    EXPECT_GE(between(dtr[0].when, dtr[1].when), 495);
    EXPECT_LE(between(dtr[0].when, dtr[1].when), 900);
    EXPECT_GE(between(dtr[1].when, first_line), 495);
    EXPECT_LE(between(dtr[1].when, first_line), 900);
}

}  // namespace
