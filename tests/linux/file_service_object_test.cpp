// The file service in-process: each request is played from a script of what
// the board sends (bytes, and bytes that come too late), and what the service
// answers, prints and leaves on disk is compared with the case.

#include "file_service_script.h"
#include "temp_dir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace bench;
using namespace file_service_script;

namespace {

// Runs scripted requests through a real service object and compares its answers, its progress
// text, the bytes it leaves untaken and the resulting files with tables of expected values. Each
// table row is a conversation played on a single service, so a stream opened by one step is what
// the next step reads, writes or closes. The service is destroyed before the files are checked,
// which lets rows cover streams that were never closed. Silence on the line is an event in the
// script, so a stall is tested without spending the time.
constexpr int kLate = Script::kLate;

// Multiplying by 7, which is odd, makes the first 256 bytes take every value once: index 0 gives
// 0xE0, index 41 gives 0xFF and index 224 gives 0x00. A transfer that treats one of these bytes
// specially therefore shows up as a mismatch.
std::string pattern(size_t size)
{
    std::string data;
    for (size_t i = 0; i < size; ++i) {
        data.push_back(static_cast<char>((i * 7 + 0xE0) & 0xFF));  // 0x00, 0xE0 and 0xFF among them
    }
    return data;
}

// One request and its expected outcome. The reply is compared with this step's output alone,
// because the collected answers are cleared before each step.
struct Step {
    std::vector<int> board;  // command, length, payload; kLate where the board fell silent
    std::string reply;
    size_t left = 0;  // bytes of the script the request must not take (shown as text afterwards)
};

// One row of a table. The progress text is the total over all steps, as nothing clears it in
// between, and the files are read only after the service has gone.
struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string progress;
    std::vector<std::pair<std::string, std::string>> files;  // name and content afterwards
};

class FileServiceObject : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.file(name); }

    // Plays every step on one service and one script object. Mismatches are reported without
    // stopping, so later steps still run, and the trace tells which step a failure belongs to.
    void play(const Case& c)
    {
        Script line;
        Collect answers;
        Collect progress;
        {
            // The inner block ends the service's life before the checks below. A row that never
            // sends a close, such as the one writing left.txt, depends on this to find its bytes
            // on disk.
            FileService service(answers, progress);
            for (size_t i = 0; i < c.steps.size(); ++i) {
                SCOPED_TRACE("step " + std::to_string(i));
                const Step& step = c.steps[i];
                // The script is rewound for the new step, but its recorded waits are kept, so the
                // loop at the end examines the waits of the whole conversation.
                line.events = step.board;
                line.next = 0;
                answers.text.clear();
                line.play(service);
                EXPECT_EQ(step.reply, answers.text);
                // Catches a request that takes too much or too little. 'Z' with length 3 accounts
                // for five bytes, so the four of "next" must remain.
                EXPECT_EQ(step.left, line.left());
            }
        }
        EXPECT_EQ(c.progress, progress.text);
        for (const auto& file : c.files) {
            EXPECT_EQ(file.second, dir.read(file.first)) << file.first;
        }
        // Every wait must use the same limit, including those made after a byte came late.
        for (int wait : line.waits) {
            EXPECT_EQ(static_cast<int>(QV_FILE_BYTE_WAIT_MS), wait);
        }
    }

    TempDir dir;
};

TEST_F(FileServiceObject, OpenReadWriteAndClose)
{
    // 300 bytes are more than the one-byte length can ask for, so reading to the end takes two
    // requests, of 255 and 45 bytes. Later empty reads repeat the total of 300 in the progress.
    const std::string data = pattern(300);
    dir.write("data.bin", data);
    dir.write("note.txt", "host text");
    // The rows share one folder and run in order. A row that needs note.txt relies on earlier ones
    // leaving it unchanged, while the output files may be reused since opening for writing
    // truncates them.
    const Case cases[] = {
        {"read in pieces to the end",
         {{request('A', path("data.bin")), reply(0, 0)},
          {read_request(255), reply(0, 255, data.substr(0, 255))},
          {read_request(255), reply(0, 45, data.substr(255))},
          {read_request(10), reply(0, 0)},
          {read_request(0), reply(0, 0)},
          {request('F', ""), reply(0, 0)}},
         "\rLeu 255\rLeu 300\rLeu 300\rLeu 300\n",
         {}},
        {"the name ends at its first zero byte",
         {{request('A', path("note.txt") + std::string("\0junk", 5)), reply(0, 0)},
          {read_request(255), reply(0, 9, "host text")}},
         "\rLeu 9",
         {}},
        {"write, then close with a payload that is ignored",
         {{request('B', path("out.bin")), reply(0, 0)},
          {request('W', data.substr(0, 100)), reply(0, 100)},
          {request('W', data.substr(100, 20)), reply(0, 20)},
          {request('F', "xyz"), reply(0, 0)}},
         "\rN = 100\rN = 120\n",
         {{"out.bin", data.substr(0, 120)}}},
        {"opening again closes the earlier stream; the count starts again",
         {{request('B', path("first.txt")), reply(0, 0)},
          {request('W', "abc"), reply(0, 3)},
          {request('B', path("second.txt")), reply(0, 0)},
          {request('W', "xyz"), reply(0, 3)},
          {request('B', path("first.txt")), reply(0, 0)}},
         "\rN = 3\rN = 3",
         {{"first.txt", ""}, {"second.txt", "xyz"}}},
        {"a stream left open is flushed when the service ends",
         {{request('B', path("left.txt")), reply(0, 0)}, {request('W', "hello"), reply(0, 5)}},
         "\rN = 5",
         {{"left.txt", "hello"}}},
        {"with no stream, read and write answer EBADF and close answers 0",
         {{read_request(5), reply(EBADF, 0)}, {request('W', "abc"), reply(EBADF, 0)}, {request('F', ""), reply(0, 0)}},
         "\rLeu 0\rN = 0\n",
         {}},
        {"failed opens answer the errno and leave no stream",
         {{request('A', path("missing.txt")), reply(ENOENT, 0)},
          {read_request(5), reply(EBADF, 0)},
          {request('B', path("no/such/dir")), reply(ENOENT, 0)},
          {request('A', ""), reply(ENOENT, 0)},
          {request('B', dir.path()), reply(EISDIR, 0)}},
         "\rLeu 0",
         {}},
        {"a write refused by a file open for reading counts nothing written",
         {{request('A', path("note.txt")), reply(0, 0)},
          {read_request(4), reply(0, 4, "host")},
          {request('W', "abcd"), reply(EBADF, 0)}},
         "\rLeu 4\rN = 0",
         {{"note.txt", "host text"}}},
        {"a read refused by a file open for writing counts nothing read",
         {{request('B', path("out.txt")), reply(0, 0)},
          {request('W', "0123456789"), reply(0, 10)},
          {read_request(10), reply(EBADF, 0)},
          {request('W', "x"), reply(0, 1)}},
         "\rN = 10\rLeu 0\rN = 11",
         {{"out.txt", "0123456789x"}}},
        {"an unknown command takes its payload and answers 0, 0",
         {{request('Z', "abc") + std::vector<int>{'n', 'e', 'x', 't'}, reply(0, 0), 4}},
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play(c);
    }
}

// The board falls silent inside a request: after the first byte that is 5 s
// late nothing more is waited for, and what the board sends afterwards is not
// taken as part of the request.
TEST_F(FileServiceObject, AStalledRequestIsAnsweredAfterOneWait)
{
    dir.write("data.bin", "0123456789");
    // These five bytes follow the silence in each stalled step. All five must still be unread
    // afterwards, otherwise the service went on collecting the request after giving up on it.
    const std::vector<int> after = {'l', 'a', 't', 'e', 'r'};
    const Case cases[] = {
        {"the command never came",
         {{std::vector<int>{kLate} + after, reply(0, 0), after.size()}},
         "",
         {}},
        {"a write cut short writes nothing and answers ETIMEDOUT",
         {{request('B', path("cut.bin")), reply(0, 0)},
          {std::vector<int>{'W', 3, 'a', kLate} + after, reply(ETIMEDOUT, 0), after.size()},
          {std::vector<int>{'W', 255, 'a', 'b', 'c', kLate} + after, reply(ETIMEDOUT, 0), after.size()},
          {std::vector<int>{'W', kLate} + after, reply(ETIMEDOUT, 0), after.size()},
          {request('F', ""), reply(0, 0)}},
         "\rN = 0\rN = 0\rN = 0\n",
         {{"cut.bin", ""}}},
        {"a read whose length never came reads nothing",
         {{request('A', path("data.bin")), reply(0, 0)},
          {std::vector<int>{'R', kLate} + after, reply(0, 0), after.size()},
          {read_request(4), reply(0, 4, "0123")}},
         "\rLeu 0\rLeu 4",
         {}},
        {"a name cut short is carried out with 0xFF in place of the missing bytes",
         {{std::vector<int>{'B', 4, 'a', 'b', kLate} + after, reply(0, 0), after.size()},
          {request('W', "x"), reply(0, 1)},
          {request('F', ""), reply(0, 0)}},
         "\rN = 1\n",
         {}},
    };
    // The cut name has a declared length of 4, too short for a full path, so it is relative and
    // the test has to run inside the temporary folder. The old working directory is restored for
    // the tests that follow in this process.
    const std::string cwd = dir.path();
    char saved[4096];
    ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
    ASSERT_EQ(0, chdir(cwd.c_str()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play(c);
    }
    // Only 'a' and 'b' of the four name bytes arrived, so two 0xFF bytes complete the name.
    // Finding "x" here shows that the open went ahead under that padded name.
    EXPECT_EQ("x", dir.read("ab\xff\xff"));
    ASSERT_EQ(0, chdir(saved));
}

// Counts the waits themselves, which the tables don't: they check how long each wait is but not
// how many there are.
TEST_F(FileServiceObject, AStalledRequestWaitsOnlyOnce)
{
    Script line;
    Collect answers;
    Collect progress;
    FileService service(answers, progress);
    // The command is handed to play directly here, so the script starts at the length. Of the
    // three payload bytes, 'a' arrives and the second is late; the third is not waited for,
    // leaving 'b' and 'c' untaken.
    line.events = {3, 'a', kLate, 'b', 'c'};
    line.play(service, 'Z');
    EXPECT_EQ(3u, line.waits.size()) << "length, 'a', then the one late byte";
    EXPECT_EQ(2u, line.left());
    EXPECT_EQ(reply(0, 0), answers.text);

    // Same service, fresh script: the earlier stall must not carry over. Command, length and
    // payload make three waits, and the answer is EBADF instead of ETIMEDOUT because the write
    // arrived whole but no stream was opened.
    line.events = {'W', 1, 'q'};
    line.next = 0;
    line.waits.clear();
    answers.text.clear();
    line.play(service);
    EXPECT_EQ(3u, line.waits.size()) << "the next request is waited for again";
    EXPECT_EQ(reply(EBADF, 0), answers.text);
}

}  // namespace
