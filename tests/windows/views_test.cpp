// quorvane.exe under wine with log=FILE, timestamps and the hex view: what
// the console shows and what the log keeps while the program runs.

#include "quorvane_session.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono;
using bench::SimBoard;
using bench::TempDir;
using wine::PortLink;
using wine::Quorvane;

namespace {

bool wait_file_size(const std::string& path, size_t size, milliseconds timeout)
{
    const auto deadline = steady_clock::now() + timeout;
    struct stat status {};
    while (stat(path.c_str(), &status) != 0 || static_cast<size_t>(status.st_size) < size) {
        if (steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

class ViewsTest : public QuorvaneSession {};

TEST_F(ViewsTest, TheLogHoldsTheBoardsBytesAsTheyCameWhileTheProgramRuns)
{
    dir.write("session.log", "earlier\n");
    Quorvane quorvane(dir, {{"log=session.log", "--attach"}});
    start(quorvane);
    const std::string bytes("hello\n\x00\xe0" "A\x01x\xff\r\n", 13);
    board.send(bytes);
    const std::string expected = "earlier\n" + bytes;
    EXPECT_TRUE(wait_file_size(dir.file("session.log"), expected.size(), wine::kStepTimeout));
    EXPECT_EQ(expected, dir.read("session.log")) << "raw: no CR added, 0xE0 kept";
    quit(quorvane);
    EXPECT_EQ(expected, dir.read("session.log"));
}

// Only a disk file is a log: the port itself (log=COM1) would send every
// board byte back to the board, and another device or a FIFO can hold the
// program. Each is refused before the port is opened.
TEST_F(ViewsTest, ALogThatCannotBeOpenedEndsTheProgramBeforeThePortIsOpened)
{
    ASSERT_EQ(0, mkfifo(dir.file("board.fifo").c_str(), 0600));
    const std::string not_on_disk = ": n\xE3o \xE9 um arquivo em disco";
    const std::pair<std::string, std::string> cases[] = {
        {"no-such-folder\\session.log", ": arquivo ou pasta n\xE3o existe"},
        {"COM1", not_on_disk},
        {"nul", not_on_disk},
        {"board.fifo", not_on_disk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        board.clear_received();
        Quorvane quorvane(dir, {{"log=" + c.first}});
        // Alone on its console, as after a double-click: it waits for a key.
        ASSERT_TRUE(quorvane.run().wait_err("\n", wine::kStartTimeout)) << quorvane.run().err();
        ASSERT_TRUE(quorvane.run().wait_console_raw(wine::kStepTimeout));
        quorvane.run().type("k");
        EXPECT_EQ(1, quorvane.run().wait_exit(wine::kStartTimeout));
        EXPECT_EQ("N\xE3o abriu o log " + c.first + c.second + "\r\n", quorvane.run().err());
        EXPECT_EQ("", quorvane.run().out());
        EXPECT_TRUE(quorvane.dtr_events().empty());
        EXPECT_EQ("", board.received());
    }
}

TEST_F(ViewsTest, TimestampsBeginEachLineShownAndLogged)
{
    Quorvane quorvane(dir, {{"--timestamps", "log=stamped.log", "--attach"}});
    start(quorvane);
    board.send("first\nsec");
    ASSERT_TRUE(quorvane.run().wait_out("sec", wine::kStepTimeout)) << quorvane.run().out();
    board.send("ond\n");
    ASSERT_TRUE(quorvane.run().wait_out("ond\r\n", wine::kStepTimeout)) << quorvane.run().out();
    quit(quorvane);
    const std::regex stamp(R"(\[\d\d:[0-5]\d:[0-5]\d\.\d\d\d\] )");
    const std::string out = quorvane.run().out();
    const size_t banner_end = out.find("(Pulsa DTR)\r\n") + 13;
    EXPECT_EQ("<t>first\r\n<t>second\r\n", std::regex_replace(out.substr(banner_end), stamp, "<t>")) << out;
    EXPECT_EQ("<t>first\n<t>second\n", std::regex_replace(dir.read("stamped.log"), stamp, "<t>"));
}

TEST_F(ViewsTest, TheHexViewShowsLinesOfSixteenAndFinishesAHalfLineOnAPause)
{
    Quorvane quorvane(dir, {{"-x", "log=raw.log", "--attach"}});
    start(quorvane);
    const std::string bytes("Hello, board!\r\n\xe0\x00\x7f\xff", 19);
    board.send(bytes);
    ASSERT_TRUE(quorvane.run().wait_out(" |...|\r\n", wine::kStepTimeout)) << quorvane.run().out();
    quit(quorvane);
    const std::string out = quorvane.run().out();
    EXPECT_NE(std::string::npos,
              out.find("00000000  48 65 6c 6c 6f 2c 20 62  6f 61 72 64 21 0d 0a e0  |Hello, board!...|\r\n"
                       "00000010  00 7f ff                                          |...|\r\n"))
        << out;
    EXPECT_EQ(bytes, dir.read("raw.log"));
}

}  // namespace
