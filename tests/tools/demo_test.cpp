// The newcomer's first run: run.sh starts the board simulator and quorvel on
// it, and a person types. Here the test is the person, on a console pty.

#include "host_end.h"
#include "program_run.h"
#include "temp_dir.h"

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace bench;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// The run reads hello.txt from here and leaves note.txt here, outside the test's TempDir, so the
// closing check for leftover files does not cover them.
const std::string kDemoDir = std::string(BUILD_DIR) + "/demo";

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The needles used here cannot overlap themselves.
size_t count_of(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// Names come in readdir's order, dot files included. A directory that cannot be opened gives the
// same empty list as one without entries.
std::vector<std::string> entries_of(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    return names;
}

// Whatever a failed test leaves running goes with the run's session.
struct StopSession {
    // Held by reference, so the guard must be declared after its run: it is then destroyed first,
    // while the run still exists.
    ProgramRun& run;
    ~StopSession()
    {
        if (run.running()) {
            // A negative pid signals the whole process group led by run.pid(), not just that one
            // process. The wait then gives it up to 3 s to end before the TempDir, declared
            // earlier, is destroyed.
            kill(-run.pid(), SIGTERM);
            run.wait_exit(milliseconds(3000));
        }
    }
};

}  // namespace

TEST(Demo, UploadsThenServesTheBoardsFileRequestsAndCleansUp)
{
    TempDir tmp;
    RunOptions options;
    options.argv = {std::string(SOURCE_DIR) + "/run.sh"};
    // TMPDIR points into the test's own directory, so whatever the script and its programs leave
    // there shows up in the last check.
    options.env = {"QUORVEL_BUILD_DIR=" BUILD_DIR, "QUORVEL_SKIP_SETUP=1", "TMPDIR=" + tmp.path()};
    ProgramRun run(options);
    StopSession stop{run};

    // Reset, one reply per line of the sample file, "OK", and the board's program.
    ASSERT_TRUE(run.wait_err("OK\n", seconds(30))) << run.err();
    ASSERT_TRUE(run.wait_console("Ctrl-T tells the image.", seconds(10))) << run.console();
    EXPECT_NE(std::string::npos, run.err().find("boardsim: DTR pulse: the board restarts\n")) << run.err();
    const std::string lines = read_file(std::string(SOURCE_DIR) + "/tools/demo/demo.hex");
    const size_t records = count_of(lines, "\n");
    const std::string console = run.console();
    // The 30 is 3 characters of "\r\r\n" plus 27 of the program's greeting. The board sends
    // "\r\n", and the console puts another CR before the LF.
    EXPECT_EQ(std::string(records, '.') + "\r\r\nboardsim program: image of ", console.substr(0, records + 30));

    // Ctrl-F: the board reads hello.txt from quorvel's directory and prints it.
    const std::string hello = read_file(kDemoDir + "/hello.txt");
    // With an empty file the first-line check below would match any line ending.
    ASSERT_FALSE(hello.empty());
    run.type("\x06");
    ASSERT_TRUE(run.wait_console("bytes of hello.txt]", seconds(10))) << run.console();
    const std::string first_line = hello.substr(0, hello.find('\n'));
    EXPECT_NE(std::string::npos, run.console().find(first_line + "\r\n")) << run.console();
    EXPECT_NE(std::string::npos, run.console().find("[" + std::to_string(hello.size()) + " bytes of hello.txt]"));
    EXPECT_NE(std::string::npos, run.err().find("\rLeu " + std::to_string(hello.size())));

    // Ctrl-W: the board writes the typed line to note.txt there.
    run.type("smoke test line");
    // Waiting for the echo makes sure the board holds the whole line before Ctrl-W saves it: 15
    // characters and the added newline make the 16 bytes reported.
    ASSERT_TRUE(run.wait_console("smoke test line", seconds(10)));
    run.type("\x17");
    ASSERT_TRUE(run.wait_console("[saved 16 bytes to note.txt]", seconds(10))) << run.console();
    EXPECT_EQ("smoke test line\n", read_file(kDemoDir + "/note.txt"));

    // Ctrl-R: quorvel pulses DTR; the board greets from its loader, then runs the kept image again.
    const std::string program = "boardsim program: image of ";
    run.type("\x12");
    // The console text accumulates, so waiting for the greeting itself would succeed at once on
    // the first start. This polls for a second one, at most 200 times 50 ms, or 10 s.
    for (int i = 0; i < 200 && count_of(run.console(), program) < 2; ++i) {
        std::this_thread::sleep_for(milliseconds(50));
    }
    const std::string restarted = run.console();
    EXPECT_EQ(2u, count_of(restarted, program)) << restarted;
    const size_t loader = restarted.find("\r\r\nboardsim loader 1.0: send an Intel HEX file, or the kept image runs in 2 s");
    EXPECT_NE(std::string::npos, loader) << restarted;
    // rfind gives the second program start, so the loader's greeting must come before it.
    EXPECT_LT(loader, restarted.rfind(program));
    // One pulse came before the upload, the other from Ctrl-R.
    EXPECT_EQ(2u, count_of(run.err(), "DTR pulse")) << run.err();

    // Ctrl-X: quorvel ends, the simulator is stopped and its files are gone.
    run.type("\x18");
    EXPECT_EQ(0, run.wait_exit(seconds(10)));
    EXPECT_NE(std::string::npos, run.err().find("boardsim: stopped\n")) << run.err();
    EXPECT_NE(std::string::npos, run.out().find("The board wrote " + kDemoDir + "/note.txt:\nsmoke test line\n"))
        << run.out();
    EXPECT_TRUE(entries_of(tmp.path()).empty());
}

TEST(Boardsim, AloneItMakesItsOwnDtrWireAndStopsClean)
{
    TempDir tmp;
    RunOptions options;
    options.argv = {BOARDSIM_PATH};
    options.env = {"TMPDIR=" + tmp.path()};
    ProgramRun sim(options);
    StopSession stop{sim};

    ASSERT_TRUE(sim.wait_out("\n", seconds(10)));
    const std::string port = sim.out().substr(0, sim.out().find('\n'));
    EXPECT_EQ(0u, port.find("/dev/pts/")) << port;
    ASSERT_TRUE(sim.wait_err("Ctrl-C stops the board.", seconds(10))) << sim.err();
    const std::string err = sim.err();
    const size_t at = err.find("MODEM_RECORD=");
    ASSERT_NE(std::string::npos, at) << err;
    // "MODEM_RECORD=" is 13 characters long; the path runs from there to the next space.
    const std::string record = err.substr(at + 13, err.find(' ', at) - at - 13);
    EXPECT_EQ(0u, record.find(tmp.path() + "/")) << record;
    EXPECT_NE(std::string::npos, err.find("quorvel " + port)) << err;

    // Lines the recorder would append: the open's drop, then a pulse.
    HostEnd host(port);
    ASSERT_TRUE(host.is_open());
    // Mask 2 is DTR and 4 is RTS. Clearing lines that are already low is no edge, so only SET 2
    // counts and the board stays in reset. The temporary stream closes at the end of the
    // statement, which flushes the lines to the file.
    std::ofstream(record, std::ios::app) << "1 CLR 2\n1 CLR 4\n2 SET 2\n";
    EXPECT_EQ("", host.take_for(milliseconds(200))) << "held in reset until DTR drops";
    std::ofstream(record, std::ios::app) << "3 CLR 2\n";
    // No image was loaded, so the greeting does not offer to run a kept one.
    EXPECT_EQ("\r\nboardsim loader 1.0: send an Intel HEX file\r\n", host.take_until("file\r\n"));

    kill(sim.pid(), SIGTERM);
    EXPECT_EQ(0, sim.wait_exit(seconds(10)));
    EXPECT_NE(std::string::npos, sim.err().find("boardsim: stopped\n"));
    EXPECT_TRUE(entries_of(tmp.path()).empty()) << "its record file is removed";
}

TEST(Boardsim, UnknownOptionGivesUsage)
{
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{BOARDSIM_PATH, "--speed"}, std::vector<std::string>{BOARDSIM_PATH, "--read"}}) {
        ProgramRun sim({argv, {}, "", true});
        EXPECT_EQ(2, sim.wait_exit(seconds(10)));
        // Position 0 means the usage text comes first on standard error; standard output, where a
        // port path would go, stays empty.
        EXPECT_EQ(0u, sim.err().find("usage: quorvel-boardsim")) << sim.err();
        EXPECT_EQ("", sim.out());
    }
}
