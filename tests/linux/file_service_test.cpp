/*
 * Runs the program against a simulated board and checks its file service from outside: the reply
 * bytes the board gets, the files left in a temporary directory, the console text and the progress
 * on standard error. The fixture starts a session, and its helper turns one request into one reply
 * that the tests compare whole. Requests within a test build on each other, since an open stream,
 * its position and its running count carry over from one to the next. Progress is checked after
 * the program has quit.
 */
#include "file_request.h"
#include "quorvel_session.h"

#include <cerrno>
#include <thread>

using namespace bench;
using std::chrono::steady_clock;

namespace {

// Steps by 7 modulo 256, so 256 bytes pass before a value repeats and a lost or shifted byte shows
// up. It starts at 0xE0; index 41 gives 0xFF and index 224 gives 0x00, so only content longer than
// 224 bytes holds a NUL.
std::string bytes_0_to(size_t count)
{
    std::string data;
    for (size_t i = 0; i < count; ++i) {
        data.push_back(static_cast<char>((i * 7 + 0xE0) & 0xFF));  // includes 0x00, 0xE0 and 0xFF
    }
    return data;
}

}  // namespace

class FileService : public QuorvelSession {
protected:
    void SetUp() override
    {
        start({});
        // A fatal failure here keeps the test body from running.
        ASSERT_TRUE(wait_reset_done());
    }

    // Sends one request and returns the `expected_size` bytes of its reply.
    std::string ask(const std::string& bytes, size_t expected_size, milliseconds timeout = milliseconds(3000))
    {
        // Drops earlier replies, so that what is returned belongs to this request alone.
        board.clear_received();
        board.send(bytes);
        // The outcome isn't checked here: a reply that is late or short fails the caller's
        // comparison instead.
        board.wait_for_count(expected_size, timeout);
        std::this_thread::sleep_for(milliseconds(50));  // anything beyond the reply would show here
        return board.received();
    }
};

TEST_F(FileService, ReadsAHostFileInPiecesWithProgress)
{
    const std::string content = bytes_0_to(300);
    dir.write("data.bin", content);
    EXPECT_EQ(file_reply(0, 0), ask(file_request('A', "data.bin"), 2));
    // A reply is a status byte, a count byte and the data, so 255 is the most one read can carry.
    // The 300 bytes therefore come as 255 and then 45, and a read at the end answers status 0 with
    // count 0.
    EXPECT_EQ(file_reply(0, 255, content.substr(0, 255)), ask(read_request(255), 2 + 255));
    EXPECT_EQ(file_reply(0, 45, content.substr(255)), ask(read_request(255), 2 + 45));
    EXPECT_EQ(file_reply(0, 0), ask(read_request(10), 2));
    EXPECT_EQ(file_reply(0, 0), ask(read_request(0), 2));
    EXPECT_EQ(file_reply(0, 0), ask(file_request('F', ""), 2));
    EXPECT_EQ(0, quit());
    // The count is cumulative and is printed again even by the two reads that got nothing; the
    // close adds the newline.
    EXPECT_NE(std::string::npos, run->err().find("\rLeu 255\rLeu 300\rLeu 300\rLeu 300\n")) << run->err();
}

TEST_F(FileService, WritesAHostFileThatHoldsExactlyTheBytesSent)
{
    const std::string first = bytes_0_to(100);
    const std::string second = bytes_0_to(20);
    EXPECT_EQ(file_reply(0, 0), ask(file_request('B', "out.bin"), 2));
    EXPECT_EQ(file_reply(0, 100), ask(file_request('W', first), 2));
    EXPECT_EQ(file_reply(0, 20), ask(file_request('W', second), 2));
    EXPECT_EQ(file_reply(0, 0), ask(file_request('F', "xyz"), 2)) << "the close request's payload is ignored";
    EXPECT_EQ(first + second, dir.read("out.bin"));
    // Progress adds up over the writes (100, then 120), while each reply counts its own request
    // only (100, then 20).
    EXPECT_NE(std::string::npos, run->err().find("\rN = 100\rN = 120\n")) << run->err();

    // Truncated when opened again for writing.
    EXPECT_EQ(file_reply(0, 0), ask(file_request('B', "out.bin"), 2));
    EXPECT_EQ(file_reply(0, 0), ask(file_request('F', ""), 2));
    EXPECT_EQ("", dir.read("out.bin"));
    EXPECT_EQ(0, quit());
}

TEST_F(FileService, RequestsAndRepliesNeverShowOnTheTerminal)
{
    dir.write("note.txt", "host text");
    // The explicit length 13 keeps the NUL and "junk" in the payload; the open still finds
    // note.txt, so the name ends at the NUL.
    board.send("before|" + file_request('A', std::string("note.txt\0junk", 13)) + "|after");
    ASSERT_TRUE(run->wait_console("before||after", seconds(3))) << run->console();
    board.send(read_request(20) + "|again|" + file_request('Z', "abc") + "|end");
    ASSERT_TRUE(run->wait_console("before||after|again||end", seconds(3))) << run->console();
    EXPECT_EQ("before||after|again||end", run->console());
    // The last pair answers the unknown command 'Z', whose three payload bytes are consumed and
    // not shown.
    const std::string replies = file_reply(0, 0) + file_reply(0, 9, "host text") + file_reply(0, 0);
    board.wait_for_count(replies.size(), seconds(2));  // the board's reader may lag the console
    EXPECT_EQ(replies, board.received());
    EXPECT_EQ(0, quit());
}

TEST_F(FileService, FailedOpensAnswerTheSystemErrorNumber)
{
    dir.write("locked.txt", "x");
    chmod(dir.file("locked.txt").c_str(), 0);
    // Root passes permission checks, so the locked file opens for it with status 0.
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
        // Leaves the leading escape byte out of the trace.
        SCOPED_TRACE(c.bytes.substr(1));
        EXPECT_EQ(file_reply(c.status, 0), ask(c.bytes, 2));
        // After a failed open there is no stream to read or write.
        if (c.status != 0) {
            EXPECT_EQ(file_reply(EBADF, 0), ask(read_request(5), 2));
        }
    }
    EXPECT_EQ(0, quit());
}

TEST_F(FileService, WithNoStreamOpenReadWriteAndCloseAnswerWithoutTouchingOne)
{
    EXPECT_EQ(file_reply(EBADF, 0), ask(read_request(5), 2));
    EXPECT_EQ(file_reply(EBADF, 0), ask(file_request('W', "abc"), 2));
    EXPECT_EQ(file_reply(0, 0), ask(file_request('F', ""), 2));
    EXPECT_EQ(file_reply(0, 0), ask(file_request('F', ""), 2));
    EXPECT_TRUE(run->running());
    EXPECT_EQ(0, quit());
    // Even without a stream, the read and the write each print a zero count and both closes print
    // a newline.
    EXPECT_NE(std::string::npos, run->err().find("\rLeu 0\rN = 0\n\n")) << run->err();
}

TEST_F(FileService, OpeningAgainClosesAndFlushesTheEarlierStream)
{
    EXPECT_EQ(file_reply(0, 0), ask(file_request('B', "first.txt"), 2));
    EXPECT_EQ(file_reply(0, 3), ask(file_request('W', "abc"), 2));
    EXPECT_EQ(file_reply(0, 0), ask(file_request('B', "second.txt"), 2));
    // No close request was sent: the second open alone must have put "abc" in the first file.
    EXPECT_EQ("abc", dir.read("first.txt"));
    EXPECT_EQ(file_reply(0, 3), ask(file_request('W', "xyz"), 2));
    EXPECT_EQ(file_reply(0, 0), ask(file_request('F', ""), 2));
    EXPECT_EQ("xyz", dir.read("second.txt"));
    EXPECT_EQ(0, quit());
    EXPECT_NE(std::string::npos, run->err().find("\rN = 3\rN = 3\n")) << "the count starts again at each open";
}

// What a write's reply counts is in the file when the reply comes, and a
// stream left open loses nothing when the program ends.
TEST_F(FileService, WrittenBytesAreInTheFileWhenTheReplyComes)
{
    EXPECT_EQ(file_reply(0, 0), ask(file_request('B', "left-open.txt"), 2));
    EXPECT_EQ(file_reply(0, 5), ask(file_request('W', "hello"), 2));
    // Read while the stream is still open, so neither a close nor the program's exit can have
    // written the bytes.
    EXPECT_EQ("hello", dir.read("left-open.txt"));
    EXPECT_EQ(0, quit());
    EXPECT_EQ("hello", dir.read("left-open.txt"));
}
