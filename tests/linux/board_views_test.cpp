// The views, the log and the file scope as the real quorvel's command line
// sets them up, and the ones it refuses before the port is touched.

#include "file_request.h"
#include "quorvel_session.h"

#include <cerrno>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace bench;

namespace {

// The console as the person sees it, less the terminal's CR before each LF.
std::string without_cr(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Seconds since local midnight.
int local_seconds_of(int hours, int minutes, int seconds) { return (hours * 60 + minutes) * 60 + seconds; }

int local_seconds_now()
{
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return local_seconds_of(local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace

class BoardViews : public QuorvelSession {
protected:
    void start_and_wait(const std::vector<std::string>& arguments)
    {
        start_attached(arguments);
        ASSERT_TRUE(wait_reset_done());
        ASSERT_TRUE(run->wait_err("RESET remote device\n", seconds(5)));
    }
};

TEST_F(BoardViews, ALogThatCannotBeOpenedEndsTheProgramBeforeThePortIsTouched)
{
    start({"log=no-such-folder/session.log"});
    EXPECT_EQ(1, run->wait_exit(seconds(5)));
    EXPECT_EQ("quorvel: can't open the log \"no-such-folder/session.log\": No such file or directory\n", run->err());
    EXPECT_TRUE(dtr_events().empty()) << "the port was opened";
}

// A log is a regular file or a FIFO with a reader. The line itself would
// send every board byte back to the board; a FIFO with no reader would hold
// the start-up (in -u for ever): both are refused at once, nothing touched.
TEST_F(BoardViews, ALogThatIsNoFileOrAFifoWithoutAReaderIsRefusedAtOnce)
{
    const std::string fifo = dir.file("no-reader.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string refusal;
    };
    const Case cases[] = {
        {"the line itself", {"log=" + board.port_path()}, "not a regular file or a FIFO"},
        {"a terminal through a link", {"log=" + dir.file("line-link")}, "not a regular file or a FIFO"},
        {"a FIFO no one reads", {"log=" + fifo}, "a FIFO with no reader"},
        {"a FIFO no one reads, upload-only", {"log=" + fifo, fixture("firmware-lf.hex"), "-u"},
         "a FIFO with no reader"},
    };
    ASSERT_EQ(0, symlink(board.port_path().c_str(), dir.file("line-link").c_str()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.arguments);
        ASSERT_EQ(1, run->wait_exit(seconds(5))) << "the log was taken, or its open waited";
        const std::string log = c.arguments[0].substr(4);
        EXPECT_NE(std::string::npos, run->err().find("quorvel: can't open the log \"" + log + "\": " + c.refusal + "\n"))
            << run->err();
        EXPECT_TRUE(dtr_events().empty()) << "the port was opened";
    }
}

TEST_F(BoardViews, AFifoWithAReaderIsALog)
{
    const std::string fifo = dir.file("log.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    start_and_wait({"log=" + fifo});
    board.send("to the fifo\n");
    ASSERT_TRUE(run->wait_console("to the fifo", seconds(3)));
    std::string logged;
    char chunk[64];
    for (int tries = 0; tries < 100 && logged.find('\n') == std::string::npos; ++tries) {
        const ssize_t got = read(reader, chunk, sizeof chunk);
        if (got > 0) {
            logged.append(chunk, static_cast<size_t>(got));
        } else {
            std::this_thread::sleep_for(milliseconds(10));
        }
    }
    close(reader);
    EXPECT_EQ("to the fifo\n", logged);
    EXPECT_EQ(0, quit());
}

// A FIFO whose reader stops reading is a slow console for the log: what
// it does not take waits, up to 1 MiB, then the log is given up with a
// message, and the session goes on (the board's bytes shown, Ctrl-X live).
TEST_F(BoardViews, AFifoLogWhoseReaderStopsIsGivenUpAndTheSessionGoesOn)
{
    const std::string fifo = dir.file("stalled.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // never reads
    ASSERT_GE(reader, 0);
    start_and_wait({"log=" + fifo});
    // From a thread: the console is read while the board sends.
    std::thread flood([this] {
        const std::string piece(64 * 1024, 'f');
        for (int i = 0; i < 24; ++i) {  // 1.5 MiB
            board.send(piece);
        }
        board.send("after the flood\n");
    });
    const bool shown = run->wait_console("after the flood", seconds(20));
    flood.join();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(run->wait_err("quorvel: writing the log failed: its reader fell 1 MiB behind; "
                              "the session goes on without it\n",
                              seconds(2)))
        << run->err();
    board.send("still here\n");
    ASSERT_TRUE(run->wait_console("still here", seconds(5)));
    EXPECT_EQ(0, quit());
    close(reader);
}

// The views, the log and the file service as the command line sets them,
// on the machine's local time; each is tried in-process on its own.
TEST_F(BoardViews, TheCommandLineReachesTheViewsTheLogAndTheFileService)
{
    start_and_wait({"-t", "--hex", "log=stamped.log", "files=off"});
    const int before = local_seconds_now();
    board.clear_received();
    board.send("a" + file_request('A', "x") + "z");
    ASSERT_TRUE(run->wait_console("|a.A.xz|", seconds(3)));
    const int after = local_seconds_now();
    EXPECT_EQ("", board.received()) << "nothing answered";
    EXPECT_EQ(0, quit());

    const std::regex stamped(R"(\[(\d\d):(\d\d):(\d\d)\.\d\d\d\] )");
    const std::string logged = dir.read("stamped.log");
    EXPECT_EQ("<t>a\xe0" "A\x01xz", std::regex_replace(logged, stamped, "<t>")) << "stamped, not hex";
    const std::string shown = std::regex_replace(without_cr(run->console()), stamped, "<t>");
    EXPECT_NE(std::string::npos, shown.find("<t>00000000  61 e0 41 01 78 7a ")) << shown;
    for (const std::string& text : {run->console(), logged}) {
        SCOPED_TRACE(text);
        std::smatch time;
        ASSERT_TRUE(std::regex_search(text, time, stamped));
        const int seconds_of_day = local_seconds_of(std::stoi(time[1]), std::stoi(time[2]), std::stoi(time[3]));
        // The local time (a run over midnight is let pass).
        EXPECT_TRUE((seconds_of_day >= before && seconds_of_day <= after) || after < before) << seconds_of_day;
    }
}

TEST_F(BoardViews, FilesInsideAFolderAsTheCommandLineSetsIt)
{
    ASSERT_EQ(0, mkdir(dir.file("board").c_str(), 0755));
    dir.write("board/data.txt", "for the board");
    dir.write("secret.txt", "not for the board");
    start_and_wait({"files=board"});
    for (const auto& [name, status] : {std::pair<std::string, int>{"data.txt", 0}, {"../secret.txt", EACCES}}) {
        SCOPED_TRACE(name);
        board.clear_received();
        board.send(file_request('A', name));
        ASSERT_TRUE(board.wait_for_count(2, milliseconds(3000)));
        EXPECT_EQ(std::string(1, static_cast<char>(status)) + '\0', board.received());
    }
    EXPECT_EQ(0, quit());
}

TEST_F(BoardViews, AFilesFolderThatCannotBeOpenedEndsTheProgramBeforeThePortIsTouched)
{
    dir.write("plain-file", "");
    for (const char* folder : {"no-such-folder", "plain-file"}) {
        SCOPED_TRACE(folder);
        start({std::string("files=") + folder});
        EXPECT_EQ(1, run->wait_exit(seconds(5)));
        EXPECT_NE(std::string::npos, run->err().find(std::string("quorvel: can't keep the board's files in \"") +
                                                     folder + "\": "))
            << run->err();
        EXPECT_TRUE(dtr_events().empty()) << "the port was opened";
    }
}
