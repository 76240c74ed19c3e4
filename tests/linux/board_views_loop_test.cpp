// The views the command line asks for, built as the program builds them and
// run in-process: the log, timestamps on a clock the test sets, the hex view
// finished by a pause on the test's clock, and the file service kept inside
// a folder or off.

#include "views/board_views.h"
#include "command_line.h"
#include "file_request.h"
#include "host_file.h"
#include "session_in_process.h"
#include "views/session_log.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::file_request;
using in_process::reply;
using in_process::SessionInProcess;
using in_process::WorkingDirectory;
using std::chrono::milliseconds;

// The time of day the test sets; the loop reads it on its own thread.
class SetWallClock : public WallClock {
public:
    TimeOfDay time_of_day() override
    {
        std::lock_guard<std::mutex> hold(lock_);
        return now_;
    }
    void set(int hours, int minutes, int seconds, int milliseconds)
    {
        std::lock_guard<std::mutex> hold(lock_);
        now_ = TimeOfDay{hours, minutes, seconds, milliseconds};
    }

private:
    std::mutex lock_;
    TimeOfDay now_;
};

class BoardViewsLoop : public SessionInProcess {
protected:
    ~BoardViewsLoop() override
    {
        // The loop must end while the views it writes through are still here.
        if (session && started_) {
            EXPECT_TRUE(quit());
        }
    }

    // The program's start with `words` on its command line, from the views
    // and file scope on: the loop then runs with them.
    void start(std::vector<std::string> words)
    {
        words.insert(words.begin(), "quorvel");
        std::vector<const char*> argv;
        for (const std::string& word : words) {
            argv.push_back(word.c_str());
        }
        settings_ = read_command_line(static_cast<int>(argv.size()), argv.data());
        if (settings_.logging) {
            ASSERT_TRUE(log_.open(settings_.log_file));
        }
        if (settings_.files == FileScope::off) {
            session->pipeline().serve_no_requests();
        } else if (settings_.files == FileScope::inside) {
            const int scope = open_file_scope(settings_.files_dir.c_str());
            ASSERT_LE(0, scope);
            session->files().keep_inside(scope);
        }
        views_ = std::make_unique<BoardViews>(settings_, session->console_sink(), wall_clock, log_, [this](int error) {
            const std::string text = "log failed: " + std::to_string(error);
            session->show_message(text.data(), text.size());
        });
        session->show_board_through(*views_);
        started_ = true;
        start_loop();
    }

    // Sends one request and waits for its two-byte reply.
    std::string ask(const std::string& request)
    {
        board.clear();
        board.send(request);
        board.wait_for_count(2, milliseconds(3000));
        EXPECT_TRUE(clock.wait_for_rest());
        return board.take_for(milliseconds(5));
    }

    // The console's text once it holds `words`.
    const std::string& console_until(const std::string& words) { return keyboard.take_until(words); }

    WorkingDirectory here{dir.path()};
    SetWallClock wall_clock;

private:
    Settings settings_;
    SessionLog log_;
    std::unique_ptr<BoardViews> views_;
    bool started_ = false;
};

TEST_F(BoardViewsLoop, TheLogHoldsWhatTheBoardSentLessTheRequestsWhileTheProgramRuns)
{
    dir.write("session.log", "earlier run\n");
    start({"log=session.log"});
    const std::string binary("\x00\x01\x7f\x80\xff\x18\x12", 7);
    board.send("hello\r\n" + binary);
    EXPECT_EQ(reply(ENOENT, 0), ask(file_request('A', "missing.txt")));
    board.send("world\n");
    ASSERT_NE(std::string::npos, console_until("world\n").find("world\n"));
    // Written as it comes: the log has it all before the session ends.
    const std::string expected = "earlier run\nhello\r\n" + binary + "world\n";
    EXPECT_EQ(expected, dir.read("session.log"));
    ASSERT_TRUE(quit());
    EXPECT_EQ(expected, dir.read("session.log")) << "nothing more at the end";
}

TEST_F(BoardViewsLoop, TimestampsBeginEachLineShownAndLoggedAtTheTimeItsFirstPieceCame)
{
    start({"-t", "log=stamped.log"});
    wall_clock.set(9, 5, 7, 42);
    board.send("first\r\nsecond");
    console_until("second");
    wall_clock.set(23, 59, 59, 999);
    board.send(" half\r\nthird\n");
    const std::string expected = "[09:05:07.042] first\r\n[09:05:07.042] second half\r\n[23:59:59.999] third\n";
    EXPECT_EQ(expected, console_until("third\n"));
    ASSERT_TRUE(quit());
    EXPECT_EQ(expected, dir.read("stamped.log"));
}

TEST_F(BoardViewsLoop, TheHexViewShowsBytesInLinesOfSixteenFinishedByAPauseAndTheLogStaysRaw)
{
    start({"--hex", "log=raw.log"});
    const std::string bytes = std::string("Hello, board!\r\n\x00\x7f\x80\xff", 19);
    board.send(bytes);
    const std::string first = "00000000  48 65 6c 6c 6f 2c 20 62  6f 61 72 64 21 0d 0a 00  |Hello, board!...|\n";
    EXPECT_EQ(first + "00000010  7f 80 ff", console_until("7f 80 ff"));
    // The half line's characters wait for the board to pause.
    ASSERT_TRUE(clock.advance(Pipeline::kPauseMilliseconds - 1));
    ASSERT_TRUE(clock.wait_for_rest());
    EXPECT_EQ(first + "00000010  7f 80 ff", keyboard.received()) << "finished before the pause";
    ASSERT_TRUE(clock.advance(1));
    const std::string second = "00000010  7f 80 ff                                          |...|\n";
    EXPECT_EQ(first + second, console_until("|...|\n"));
    board.send("ok");
    ASSERT_TRUE(clock.advance(Pipeline::kPauseMilliseconds));
    EXPECT_EQ(first + second + "00000013  6f 6b                                             |ok|\n", console_until("|ok|\n"));
    ASSERT_TRUE(quit());
    EXPECT_EQ(bytes + "ok", dir.read("raw.log"));
}

TEST_F(BoardViewsLoop, FilesOffShowsTheEscapeAndWhatFollowsItLikeAnyOtherBytes)
{
    start({"files=off", "--hex"});
    board.send("a" + file_request('A', "x") + "z");
    ASSERT_TRUE(clock.advance(Pipeline::kPauseMilliseconds));
    EXPECT_EQ("00000000  61 e0 41 01 78 7a                                 |a.A.xz|\n", console_until("|\n"));
    EXPECT_EQ("", board.take_for(milliseconds(20))) << "nothing answered";
}

TEST_F(BoardViewsLoop, FilesOffPassesTheEscapeByteToTheConsoleUnchanged)
{
    start({"files=off"});
    board.send("a" + file_request('B', "out") + "z");
    EXPECT_EQ("a\xe0" "B\x03outz", console_until("outz"));
    ASSERT_TRUE(quit());
    EXPECT_FALSE(std::ifstream(dir.file("out")).good()) << "no file made";
}

TEST_F(BoardViewsLoop, FilesInsideAFolderRefuseNamesThatLeadOut)
{
    dir.write("secret.txt", "not for the board");
    ASSERT_EQ(0, mkdir(dir.file("board").c_str(), 0755));
    dir.write("board/data.txt", "for the board");
    ASSERT_EQ(0, symlink("../secret.txt", dir.file("board/out").c_str()));
    start({"files=board"});
    struct Case {
        char command;
        std::string name;
        int status;
    };
    const Case cases[] = {
        {'A', "data.txt", 0},
        {'A', dir.file("secret.txt"), EACCES},
        {'A', "../secret.txt", EACCES},
        {'A', "out", EACCES},
        {'B', "../made.txt", EACCES},
        {'B', "out", EACCES},
        {'B', "made.txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.command) + " " + c.name);
        EXPECT_EQ(reply(c.status, 0), ask(file_request(c.command, c.name)));
    }
    EXPECT_EQ(reply(0, 0), ask(file_request('F', "")));
    ASSERT_TRUE(quit());
    EXPECT_EQ("not for the board", dir.read("secret.txt"));
    EXPECT_FALSE(std::ifstream(dir.file("made.txt")).good());
    EXPECT_TRUE(std::ifstream(dir.file("board/made.txt")).good());
}

}  // namespace
