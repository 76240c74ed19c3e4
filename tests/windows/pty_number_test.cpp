// quorvane's COM link after its pty went away, in a devpts instance of the
// test's own: the number that went away is handed to the next pty opened
// there (the test's "other program's terminal"), and the link still leads to
// it. quorvane must not take it; a link to a new pty is taken.
//
// The play runs in a fresh copy of this program inside a user and mount
// namespace, with a wineserver of its own (started on an overlay of the
// prefix, so the server opens the namespace's ptys and the worker's prefix is
// left as it was).

#include "private_devpts.h"
#include "quorvane_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono;
using bench::SimBoard;
using wine::PortLink;
using wine::Quorvane;

namespace {

const char kInside[] = "QUORVANE_TEST_PRIVATE_DEVPTS";

// The prefix as the namespace sees it: the worker's beneath, what wine
// writes kept apart, and no word of that prefix's wineserver, so wine
// starts one inside the namespace (one outside would open its ptys there).
std::string private_wine_prefix(const std::string& scratch)
{
    if (mkdir(scratch.c_str(), 0700) != 0 || mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=0700") != 0) {
        return "a scratch folder for the prefix";
    }
    const std::string upper = scratch + "/upper";
    const std::string work = scratch + "/work";
    const std::string layers = "lowerdir=" + wine::prefix() + ",upperdir=" + upper + ",workdir=" + work;
    if (mkdir(upper.c_str(), 0700) != 0 || mkdir(work.c_str(), 0700) != 0 ||
        mount("overlay", wine::prefix().c_str(), "overlay", 0, layers.c_str()) != 0) {
        return "the prefix's overlay";
    }
    unlink((wine::prefix() + "/wineserver").c_str());
    return "";
}

// This test program again, in the namespace, running only the play.
int run_inside(const bench::TempDir& dir, const std::string& output)
{
    const pid_t child = fork();
    if (child == 0) {
        const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        std::string why = bench::enter_private_devpts();
        why = why.empty() ? private_wine_prefix(dir.file("prefix-overlay")) : why;
        if (!why.empty()) {
            fprintf(stderr, "no namespace: %s\n", why.c_str());
            _exit(97);
        }
        setenv(kInside, "1", 1);
        execl("/proc/self/exe", "pty_number_test", "--gtest_filter=PtyNumberInside.*",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        _exit(98);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(PtyNumber, AComLinkToAPtyThatWentAwayIsNotTakenWhenItsNumberIsReused)
{
    bench::TempDir dir;
    const std::string output = dir.file("inside.txt");
    EXPECT_EQ(0, run_inside(dir, output)) << dir.read("inside.txt");
}

// Only in the namespace (see above); ctest lists it as disabled.
TEST(PtyNumberInside, DISABLED_ThePlay)
{
    ASSERT_NE(nullptr, getenv(kInside)) << "run only inside its namespace";
    bench::TempDir dir;
    std::unique_ptr<SimBoard> board = std::make_unique<SimBoard>();
    const std::string number = board->port_path();
    std::unique_ptr<PortLink> com2 = std::make_unique<PortLink>(2, number);
    {
        Quorvane quorvane(dir, {{"COM2", "--attach"}});
        ASSERT_TRUE(quorvane.run().wait_console_raw(seconds(60))) << quorvane.run().err();
        quorvane.run().type("1");
        ASSERT_TRUE(board->wait_for("1", wine::kStepTimeout)) << quorvane.run().out() << quorvane.run().err();

        board.reset();  // its end closed, its number free once quorvane lets go
        ASSERT_TRUE(quorvane.run().wait_err("quorvane: COM2 sumiu; procurando (Ctrl-X sai)\r\n", wine::kStepTimeout))
            << quorvane.run().err();
        std::this_thread::sleep_for(milliseconds(200));
        SimBoard other;  // another program's terminal
        ASSERT_EQ(number, other.port_path()) << "the number was not reused: the play shows nothing";
        const struct termios before = other.line_settings();

        const std::string refused = "quorvane: COM2 ainda leva ao dispositivo que sumiu, agora de outro programa: "
                                    "n\xE3o tomada; procurando (Ctrl-X sai)\r\n";
        ASSERT_TRUE(quorvane.run().wait_err(refused, wine::kStepTimeout)) << quorvane.run().err();
        std::this_thread::sleep_for(milliseconds(1200));  // a few more looks
        const struct termios after = other.line_settings();
        EXPECT_EQ(before.c_lflag, after.c_lflag) << "the other program's terminal was set up as a line";
        EXPECT_EQ(before.c_iflag, after.c_iflag);
        other.send("hunter2\r\n");
        std::this_thread::sleep_for(milliseconds(300));
        EXPECT_EQ(std::string::npos, quorvane.run().out().find("hunter2")) << "its keys were read as the board's";

        // The link led to a new pty: that one is the board's, and taken.
        SimBoard replugged;
        com2.reset();  // the old link goes first: its end removes the name
        com2 = std::make_unique<PortLink>(2, replugged.port_path());
        ASSERT_TRUE(quorvane.run().wait_err("quorvane: COM2 voltou\r\n", wine::kStepTimeout)) << quorvane.run().err();
        quorvane.run().type("2");
        EXPECT_TRUE(replugged.wait_for("2", wine::kStepTimeout));
        quorvane.run().type("\x18");
        EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
        const std::string err = quorvane.run().err();
        EXPECT_EQ(err.find(refused), err.rfind(refused)) << "said more than once: " << err;
    }
    com2.reset();
    // This namespace's wineserver ends with the play.
    const std::string loader = WINE_LOADER;
    const std::string stop = "WINEPREFIX=" + wine::prefix() + " " + loader.substr(0, loader.rfind('/')) + "/wineserver -k";
    (void)!std::system(stop.c_str());
}
