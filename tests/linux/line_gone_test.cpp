// A line that goes away, in-process on a pty opened by name: a device that
// may come back is looked for, a pty named by its number ends the session
// (its number goes to the next pty anyone opens, another program's).

#include "descriptor_capture.h"
#include "session_in_process.h"
#include "sim_board.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

using in_process::SessionInProcess;
using std::chrono::milliseconds;

class LineGone : public SessionInProcess {
protected:
    ~LineGone() override
    {
        if (loop.valid()) {
            keyboard.send("\x18");
            loop.wait_for(std::chrono::seconds(5));
        }
    }

    // The session's line is the simulated board's pty, opened under `name`.
    void open_line_as(const std::string& name)
    {
        SerialPort port;
        {
            bench::DescriptorCapture banner(STDERR_FILENO, dir.file("banner"));
            ASSERT_EQ(0, OpenSerial(port, name.c_str(), 115200));
        }
        session->port() = std::move(port);
        loop = std::async(std::launch::async, [this] { return terminal_loop(*session); });
    }

    // What the board sent before it went is shown first.
    void hang_up_after(const std::string& last_words)
    {
        line.send(last_words);
        ASSERT_NE(std::string::npos, keyboard.take_until(last_words).find(last_words));
        line.hang_up();
    }

    bool loop_ends(milliseconds within) { return loop.wait_for(within) == std::future_status::ready; }

    bench::SimBoard line;
    std::future<LoopEnd> loop;
};

// More than the console takes at once waits in the session when the line
// goes: the session ends only once the console has shown it all.
TEST_F(LineGone, APtyNamedByItsNumberEndsTheSessionOnceTheConsoleHasShownAllItSent)
{
    open_line_as(line.port_path());
    std::string sent(512 * 1024, 'x');
    sent += "the end";
    line.send(sent);
    ASSERT_TRUE(clock.advance(0)) << "the line was read to its end";
    line.hang_up();
    const std::string gone = "quorvel: \"" + line.port_path() + "\" is gone; a pty does not come back\n";
    EXPECT_EQ(gone, errors.take_until(gone));
    ASSERT_TRUE(clock.advance(0));
    EXPECT_FALSE(loop_ends(milliseconds(0))) << "ended with the board's bytes still waiting for the console";

    EXPECT_EQ(sent, keyboard.take_until("the end"));
    ASSERT_TRUE(loop_ends(milliseconds(3000))) << "the session went on without its line";
    EXPECT_EQ(LoopEnd::kLineGone, loop.get());
}

TEST_F(LineGone, ALinkToAPtyIsLookedForUntilCtrlX)
{
    const std::string link = dir.file("board-link");
    ASSERT_EQ(0, symlink(line.port_path().c_str(), link.c_str()));
    open_line_as(link);
    hang_up_after("last words");
    const std::string gone = "quorvel: \"" + link + "\" is gone; looking for it (Ctrl-X quits)\n";
    EXPECT_EQ(gone, errors.take_until(gone));
    for (int look = 0; look < 3; ++look) {
        ASSERT_TRUE(clock.advance(500));
    }
    EXPECT_FALSE(loop_ends(milliseconds(0))) << "a device that may come back is waited for";
    keyboard.send("\x18");
    ASSERT_TRUE(loop_ends(milliseconds(3000)));
    EXPECT_EQ(LoopEnd::kQuit, loop.get());
}

// A link that comes back leading to what is no serial line (a file left by
// a simulator) is said once, with its name, however many looks find it so;
// nothing else is printed meanwhile, and a serial line behind it is taken.
TEST_F(LineGone, ALinkThatComesBackToNoSerialLineIsSaidOnceWithItsName)
{
    const std::string link = dir.file("board-link");
    ASSERT_EQ(0, symlink(line.port_path().c_str(), link.c_str()));
    open_line_as(link);
    hang_up_after("last words");
    const std::string gone = "quorvel: \"" + link + "\" is gone; looking for it (Ctrl-X quits)\n";
    EXPECT_EQ(gone, errors.take_until(gone));
    errors.clear();
    ASSERT_EQ(0, unlink(link.c_str()));
    ASSERT_EQ(0, symlink(dir.write("left-behind", "").c_str(), link.c_str()));
    {
        bench::DescriptorCapture unnamed(STDERR_FILENO, dir.file("stderr"));
        for (int look = 0; look < 4; ++look) {
            ASSERT_TRUE(clock.advance(500));
        }
    }
    const std::string refused = "quorvel: \"" + link + "\" is not a serial line: not taken; still looking (Ctrl-X quits)\n";
    EXPECT_EQ(refused, errors.take_until(refused));
    EXPECT_EQ(refused, errors.take_for(milliseconds(200))) << "said more than once";
    errors.clear();
    EXPECT_EQ("", bench::read_file(dir.file("stderr"))) << "unnamed errors";

    bench::SimBoard replugged;
    ASSERT_EQ(0, unlink(link.c_str()));
    ASSERT_EQ(0, symlink(replugged.port_path().c_str(), link.c_str()));
    ASSERT_TRUE(clock.advance(500));
    const std::string back = "quorvel: \"" + link + "\" is back\n";
    EXPECT_EQ(back, errors.take_until(back));
}

}  // namespace
