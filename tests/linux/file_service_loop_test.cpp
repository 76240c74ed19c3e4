// The file service as the board meets it, in-process: requests and their
// replies on the line, the progress among the program's messages, the files
// in the working directory.

#include "file_request.h"
#include "session_in_process.h"
#include "sim_board.h"

#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using bench::file_reply;
using bench::file_request;
using bench::read_request;
using in_process::SessionInProcess;
using in_process::WorkingDirectory;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string bytes_0_to(size_t count)
{
    std::string data;
    for (size_t i = 0; i < count; ++i) {
        data.push_back(static_cast<char>((i * 7 + 0xE0) & 0xFF));  // includes 0x00, 0xE0 and 0xFF
    }
    return data;
}

class FileServiceLoop : public SessionInProcess {
protected:
    FileServiceLoop() { start_loop(); }

    // Sends one request and returns its reply, with anything that came after
    // it once the loop has taken the request whole.
    std::string ask(const std::string& bytes, size_t expected_size)
    {
        board.clear();
        board.send(bytes);
        board.wait_for_count(expected_size, milliseconds(3000));
        EXPECT_TRUE(clock.wait_for_rest());
        return board.take_for(milliseconds(5));
    }

    // The program's own messages hold `words`, once they have come.
    bool said(const std::string& words) { return errors.take_until(words).find(words) != std::string::npos; }

    WorkingDirectory here{dir.path()};
};

TEST_F(FileServiceLoop, ReadsAHostFileInPiecesWithProgress)
{
    const std::string content = bytes_0_to(300);
    dir.write("data.bin", content);
    EXPECT_EQ(file_reply(0, 0), ask(file_request('A', "data.bin"), 2));
    EXPECT_EQ(file_reply(0, 255, content.substr(0, 255)), ask(read_request(255), 2 + 255));
    EXPECT_EQ(file_reply(0, 45, content.substr(255)), ask(read_request(255), 2 + 45));
    EXPECT_EQ(file_reply(0, 0), ask(read_request(10), 2));
    EXPECT_EQ(file_reply(0, 0), ask(read_request(0), 2));
    EXPECT_EQ(file_reply(0, 0), ask(file_request('F', ""), 2));
    ASSERT_TRUE(quit());
    EXPECT_TRUE(said("\rLeu 255\rLeu 300\rLeu 300\rLeu 300\n")) << errors.received();
}

TEST_F(FileServiceLoop, WritesAHostFileThatHoldsExactlyTheBytesSent)
{
    const std::string first = bytes_0_to(100);
    const std::string second = bytes_0_to(20);
    EXPECT_EQ(file_reply(0, 0), ask(file_request('B', "out.bin"), 2));
    EXPECT_EQ(file_reply(0, 100), ask(file_request('W', first), 2));
    EXPECT_EQ(file_reply(0, 20), ask(file_request('W', second), 2));
    EXPECT_EQ(file_reply(0, 0), ask(file_request('F', "xyz"), 2)) << "the close request's payload is ignored";
    EXPECT_EQ(first + second, dir.read("out.bin"));
    EXPECT_TRUE(said("\rN = 100\rN = 120\n")) << errors.received();

    // Truncated when opened again for writing.
    EXPECT_EQ(file_reply(0, 0), ask(file_request('B', "out.bin"), 2));
    EXPECT_EQ(file_reply(0, 0), ask(file_request('F', ""), 2));
    EXPECT_EQ("", dir.read("out.bin"));
    ASSERT_TRUE(quit());
}

TEST_F(FileServiceLoop, RequestsAndRepliesNeverShowOnTheTerminal)
{
    dir.write("note.txt", "host text");
    board.send("before|" + file_request('A', std::string("note.txt\0junk", 13)) + "|after");
    EXPECT_EQ("before||after", keyboard.take_until("before||after"));
    board.send(read_request(20) + "|again|" + file_request('Z', "abc") + "|end");
    EXPECT_EQ("before||after|again||end", keyboard.take_until("|end"));
    const std::string replies = file_reply(0, 0) + file_reply(0, 9, "host text") + file_reply(0, 0);
    EXPECT_EQ(replies, board.take_until(replies));
    ASSERT_TRUE(clock.wait_for_rest());
    EXPECT_EQ("before||after|again||end", keyboard.received());
    ASSERT_TRUE(quit());
}

// `cat` of a Hindi file on the board: every 0xE0 there begins a letter,
// not a request. The line is shown whole and nothing goes to the board.
TEST_F(FileServiceLoop, UnicodeTextBeginningWith0xE0IsShownWholeAndAnswersNothing)
{
    const std::string line = "Hindi: \xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87\r\n$ ";
    board.send(line);
    EXPECT_EQ(line, keyboard.take_until("$ "));
    ASSERT_TRUE(clock.wait_for_rest());
    EXPECT_EQ("", board.take_for(milliseconds(20))) << "nothing typed into the board's shell";
    ASSERT_TRUE(quit());
}

TEST_F(FileServiceLoop, FailedOpensAnswerTheSystemErrorNumber)
{
    dir.write("locked.txt", "x");
    chmod(dir.file("locked.txt").c_str(), 0);
    const bool root = geteuid() == 0;
    struct Case {
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {file_request('A', "missing.txt"), ENOENT},
        {file_request('B', "no/such/dir/file"), ENOENT},
        {file_request('A', ""), ENOENT},
        {file_request('B', "."), EISDIR},
        {file_request('A', "locked.txt"), root ? 0 : EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(1));
        EXPECT_EQ(file_reply(c.status, 0), ask(c.bytes, 2));
        // After a failed open there is no stream to read or write.
        if (c.status != 0) {
            EXPECT_EQ(file_reply(EBADF, 0), ask(read_request(5), 2));
        }
    }
    ASSERT_TRUE(quit());
}

TEST_F(FileServiceLoop, WithNoStreamOpenReadWriteAndCloseAnswerWithoutTouchingOne)
{
    EXPECT_EQ(file_reply(EBADF, 0), ask(read_request(5), 2));
    EXPECT_EQ(file_reply(EBADF, 0), ask(file_request('W', "abc"), 2));
    EXPECT_EQ(file_reply(0, 0), ask(file_request('F', ""), 2));
    EXPECT_EQ(file_reply(0, 0), ask(file_request('F', ""), 2));
        ASSERT_TRUE(quit());
    EXPECT_TRUE(said("\rLeu 0\rN = 0\n\n")) << errors.received();
}

TEST_F(FileServiceLoop, OpeningAgainClosesAndFlushesTheEarlierStream)
{
    EXPECT_EQ(file_reply(0, 0), ask(file_request('B', "first.txt"), 2));
    EXPECT_EQ(file_reply(0, 3), ask(file_request('W', "abc"), 2));
    EXPECT_EQ(file_reply(0, 0), ask(file_request('B', "second.txt"), 2));
    EXPECT_EQ("abc", dir.read("first.txt"));
    EXPECT_EQ(file_reply(0, 3), ask(file_request('W', "xyz"), 2));
    EXPECT_EQ(file_reply(0, 0), ask(file_request('F', ""), 2));
    EXPECT_EQ("xyz", dir.read("second.txt"));
    ASSERT_TRUE(quit());
    EXPECT_TRUE(said("\rN = 3\rN = 3\n")) << "the count starts again at each open";
}

// What a write's reply counts is in the file when the reply comes, and a
// stream left open loses nothing when the program ends.
TEST_F(FileServiceLoop, WrittenBytesAreInTheFileWhenTheReplyComes)
{
    EXPECT_EQ(file_reply(0, 0), ask(file_request('B', "left-open.txt"), 2));
    EXPECT_EQ(file_reply(0, 5), ask(file_request('W', "hello"), 2));
    EXPECT_EQ("hello", dir.read("left-open.txt"));
    ASSERT_TRUE(quit());
    EXPECT_EQ("hello", dir.read("left-open.txt"));
}

// Things that are not files are refused at once, never opened: a fifo would
// hold the program until someone opened its other end, a terminal would be
// read from under its user.
TEST_F(FileServiceLoop, RequestsNamingThingsThatAreNotFilesAreAnsweredAtOnce)
{
    ASSERT_EQ(0, mkfifo(dir.file("fifo").c_str(), 0600));
    bench::SimBoard other_terminal;
    struct Case {
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {file_request('A', "fifo"), ENODEV},
        {file_request('B', "fifo"), ENODEV},
        {file_request('A', "/dev/tty"), ENODEV},
        {file_request('B', other_terminal.port_path()), ENODEV},
        {file_request('A', "."), EISDIR},
        {std::string("\xe0R\x05"), EBADF},  // nothing was left open
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(1));
        EXPECT_EQ(file_reply(c.status, 0), ask(c.bytes, 2));
    }
    key_through("k");
    ASSERT_TRUE(quit());
}

// The line hangs up in the middle of a write's data: the program ends, and
// the stream it flushes on the way holds none of that write.
TEST_F(FileServiceLoop, AWriteCutByTheLineHangingUpWritesNothing)
{
    ASSERT_EQ(file_reply(0, 0), ask(file_request('B', "cut.bin"), 2));
    board.send(std::string("\xe0W\x0a" "abc"));
    ASSERT_TRUE(clock.wait_for_rest());
    board.shut();
    ASSERT_TRUE(loop_ended()) << "a line that cannot come back ends the loop";
    session.reset();
    EXPECT_EQ("", dir.read("cut.bin"));
    EXPECT_EQ(std::string::npos, errors.take_for(milliseconds(20)).find("\rN = ")) << errors.received();
}

}  // namespace
