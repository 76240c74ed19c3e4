// What the board said, kept and shown: log=FILE, timestamps and the hex view
// on the real quorvel, and the file service kept inside a folder or off.

#include "file_request.h"
#include "quorvel_session.h"

#include <cerrno>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace bench;

namespace {

std::string reply(int status, int count) { return std::string(1, static_cast<char>(status)) + static_cast<char>(count); }

// The console as the person sees it, less the terminal's CR before each LF.
std::string without_cr(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

bool wait_file_size(const std::string& path, size_t size, milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    struct stat status {};
    while (stat(path.c_str(), &status) != 0 || static_cast<size_t>(status.st_size) < size) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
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
        start(arguments);
        ASSERT_TRUE(wait_reset_done());
        ASSERT_TRUE(run->wait_err("RESET remote device\n", seconds(5)));
    }

    // Sends one request and waits for its two-byte reply.
    std::string ask(const std::string& request)
    {
        board.clear_received();
        board.send(request);
        board.wait_for_count(2, milliseconds(3000));
        std::this_thread::sleep_for(milliseconds(50));
        return board.received();
    }
};

TEST_F(BoardViews, TheLogHoldsWhatTheBoardSentLessTheRequestsWhileTheProgramRuns)
{
    dir.write("session.log", "earlier run\n");
    start_and_wait({"log=session.log"});
    const std::string binary("\x00\x01\x7f\x80\xff\x18\x12", 7);
    board.send("hello\r\n" + binary);
    board.send(file_request('A', "missing.txt"));
    ASSERT_TRUE(board.wait_for_count(2, milliseconds(3000)));
    EXPECT_EQ(reply(ENOENT, 0), board.received());
    board.send("world\n");
    const std::string expected = "earlier run\nhello\r\n" + binary + "world\n";
    // Written as it comes: the log has it all before the program ends.
    EXPECT_TRUE(wait_file_size(dir.file("session.log"), expected.size(), milliseconds(3000)));
    EXPECT_EQ(expected, dir.read("session.log"));
    EXPECT_TRUE(run->wait_console("world", seconds(3)));
    EXPECT_EQ(0, quit());
    EXPECT_EQ(expected, dir.read("session.log")) << "nothing more at the end";
}

TEST_F(BoardViews, ALogThatCannotBeOpenedEndsTheProgramBeforeThePortIsTouched)
{
    start({"log=no-such-folder/session.log"});
    EXPECT_EQ(1, run->wait_exit(seconds(5)));
    EXPECT_EQ("quorvel: can't open the log \"no-such-folder/session.log\": No such file or directory\n", run->err());
    EXPECT_TRUE(dtr_events().empty()) << "the port was opened";
}

TEST_F(BoardViews, TimestampsBeginEachLineShownAndLogged)
{
    start_and_wait({"-t", "log=stamped.log"});
    const int before = local_seconds_now();
    board.send("first\r\nsecond");
    ASSERT_TRUE(run->wait_console("second", seconds(3)));
    board.send(" half\r\nthird\n");
    ASSERT_TRUE(run->wait_console("third", seconds(3)));
    const int after = local_seconds_now();
    EXPECT_EQ(0, quit());

    const std::regex stamped(R"(\[(\d\d):(\d\d):(\d\d)\.\d\d\d\] )");
    const std::string logged = dir.read("stamped.log");
    EXPECT_EQ("<t>first\r\n<t>second half\r\n<t>third\n", std::regex_replace(logged, stamped, "<t>")) << logged;
    for (const std::string& shown : {without_cr(run->console()), logged}) {
        SCOPED_TRACE(shown);
        const std::string plain = std::regex_replace(without_cr(shown), stamped, "<t>");
        EXPECT_NE(std::string::npos, plain.find("<t>first\n<t>second half\n<t>third\n")) << plain;
        std::smatch time;
        ASSERT_TRUE(std::regex_search(shown, time, stamped));
        const int seconds_of_day = local_seconds_of(std::stoi(time[1]), std::stoi(time[2]), std::stoi(time[3]));
        // The local time (a run over midnight is let pass).
        EXPECT_TRUE((seconds_of_day >= before && seconds_of_day <= after) || after < before) << seconds_of_day;
    }
}

TEST_F(BoardViews, TheHexViewShowsBytesInLinesOfSixteenAndTheLogStaysRaw)
{
    start_and_wait({"--hex", "log=raw.log"});
    const std::string bytes = std::string("Hello, board!\r\n\x00\x7f\x80\xff", 19);
    board.send(bytes);
    // The half line is finished once the board pauses.
    ASSERT_TRUE(run->wait_console("|...|", seconds(3)));
    board.send("ok");
    ASSERT_TRUE(run->wait_console("|ok|", seconds(3)));
    EXPECT_EQ(0, quit());
    EXPECT_NE(std::string::npos,
              without_cr(run->console())
                  .find("00000000  48 65 6c 6c 6f 2c 20 62  6f 61 72 64 21 0d 0a 00  |Hello, board!...|\n"
                        "00000010  7f 80 ff                                          |...|\n"
                        "00000013  6f 6b                                             |ok|\n"))
        << run->console();
    EXPECT_EQ(bytes + "ok", dir.read("raw.log"));
}

TEST_F(BoardViews, FilesOffShowsTheEscapeAndWhatFollowsItLikeAnyOtherBytes)
{
    start_and_wait({"files=off", "--hex"});
    board.clear_received();
    board.send("a" + file_request('A', "x") + "z");
    ASSERT_TRUE(run->wait_console("|a.A.xz|", seconds(3)));
    EXPECT_NE(std::string::npos, without_cr(run->console()).find("00000000  61 e0 41 01 78 7a")) << run->console();
    EXPECT_EQ("", board.received()) << "nothing answered";
    EXPECT_EQ(0, quit());
}

TEST_F(BoardViews, FilesOffPassesTheEscapeByteToTheConsoleUnchanged)
{
    start_and_wait({"files=off"});
    board.send("a" + file_request('B', "out") + "z");
    ASSERT_TRUE(run->wait_console("outz", seconds(3)));
    EXPECT_NE(std::string::npos, run->console().find("a\xe0" "B\x03outz"));
    EXPECT_EQ(0, quit());
    EXPECT_FALSE(std::ifstream(dir.file("out")).good()) << "no file made";
}

TEST_F(BoardViews, FilesInsideAFolderRefuseNamesThatLeadOut)
{
    dir.write("secret.txt", "not for the board");
    ASSERT_EQ(0, mkdir(dir.file("board").c_str(), 0755));
    dir.write("board/data.txt", "for the board");
    ASSERT_EQ(0, symlink("../secret.txt", dir.file("board/out").c_str()));
    start_and_wait({"files=board"});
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
    EXPECT_EQ(0, quit());
    EXPECT_EQ("not for the board", dir.read("secret.txt"));
    EXPECT_FALSE(std::ifstream(dir.file("made.txt")).good());
    EXPECT_TRUE(std::ifstream(dir.file("board/made.txt")).good());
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
