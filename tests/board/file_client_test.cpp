// The kit's file service client against the real quorvel over a pty: what
// each call returns is what quorvel answered; and what it returns when the
// reply is missing, cut short or too long (a host played by the test).

#include "file_request.h"
#include "host_end.h"
#include "qv_files.h"
#include "quorvel_line.h"

#include <gtest/gtest.h>

using kit::QuorvelOnTheLine;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

// In milliseconds, as the timing test further down shows with its own 1500. It only has to outlast
// a real quorvel's answer, so a test that expects silence brings a shorter wait of its own.
constexpr uint16_t kReplyWait = 3000;

// The step of 7 shares no factor with 256, so any 256 bytes in a row hold every value once. A line
// feed comes at index 6 (42 + 0xE0 = 0x10A) and 0xFF at index 41, so even 100 bytes would show
// text translation. The first 0x00 comes only at index 224, so a piece that must contain one needs
// at least 225 bytes.
std::string awkward_bytes(size_t count)
{
    std::string data;
    for (size_t i = 0; i < count; ++i) {
        data.push_back(static_cast<char>((i * 7 + 0xE0) & 0xFF));  // 0x00, 0xE0 and 0xFF among them
    }
    return data;
}

// The pointer leads into the string's own buffer, so the string must outlive the call it is passed
// to and stay unchanged until then.
const uint8_t* bytes(const std::string& text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

}  // namespace

class FileClient : public QuorvelOnTheLine {
protected:
    // Quorvel is already running when a test body writes its files, which works because a file is
    // looked up only when a request names it.
    void SetUp() override { start_quorvel(); }

    qv_files files{&link, kReplyWait};
    // Starts at a value no test expects, so a 0 found there was put there by the client. Each test
    // gets a fresh fixture and so starts from 0xAA again.
    uint8_t count = 0xAA;
};

TEST_F(FileClient, ReadsAHostFileInPieces)
{
    const std::string content = awkward_bytes(300);
    dir.write("data.bin", content);
    EXPECT_EQ(0, qv_file_open_read(&files, "data.bin", &count));
    EXPECT_EQ(0, count);

    // 255 is the most a one-byte count can ask for, so 300 bytes need two reads: 255 and then 45.
    uint8_t buffer[255];
    EXPECT_EQ(0, qv_file_read(&files, buffer, 255, &count));
    ASSERT_EQ(255, count);
    EXPECT_EQ(content.substr(0, 255), std::string(reinterpret_cast<char*>(buffer), 255));
    EXPECT_EQ(0, qv_file_read(&files, buffer, 255, &count));
    ASSERT_EQ(45, count) << "a short read: the end of the file";
    EXPECT_EQ(content.substr(255), std::string(reinterpret_cast<char*>(buffer), 45));
    // Reading at the end of the file is no error: the status stays 0 and only the count of 0 tells
    // the caller to stop.
    EXPECT_EQ(0, qv_file_read(&files, buffer, 10, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(0, qv_file_read(&files, buffer, 0, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(0, qv_file_close(&files, &count));
    EXPECT_EQ(0, count);

    EXPECT_EQ(0, quit());
    // One running total for each of the four reads: 255, then 255 + 45 = 300, then 300 twice for
    // the reads that brought nothing. The last of them shows that even a read of 0 bytes goes to
    // the host and isn't settled inside the client.
    EXPECT_NE(std::string::npos, run->err().find("\rLeu 255\rLeu 300\rLeu 300\rLeu 300\n")) << run->err();
}

TEST_F(FileClient, WritesAHostFile)
{
    const std::string first = awkward_bytes(100);
    const std::string second = awkward_bytes(255);
    EXPECT_EQ(0, qv_file_open_write(&files, "out.bin", &count));
    EXPECT_EQ(0, qv_file_write(&files, bytes(first), 100, &count));
    EXPECT_EQ(100, count);
    EXPECT_EQ(0, qv_file_write(&files, bytes(second), 255, &count));
    EXPECT_EQ(255, count);
    EXPECT_EQ(0, qv_file_write(&files, bytes(second), 0, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(0, qv_file_close(&files, nullptr)) << "count may be left out";
    // Looked at before quit(), so the answer to the close must mean that all 355 bytes are in the
    // file already.
    EXPECT_EQ(first + second, dir.read("out.bin"));
    EXPECT_EQ(0, quit());
}

TEST_F(FileClient, TheHostsErrorsComeBackAsItsStatus)
{
    dir.write("there.txt", "x");
    uint8_t buffer[16];
    const struct {
        const char* what;
        // The lambdas capture by reference and run only in the loop below, in table order. That
        // order matters: the EBADF cases need every open before them to have failed, and the good
        // open must stay last.
        std::function<int()> call;
        int status;
    } cases[] = {
        {"open a missing file", [&] { return qv_file_open_read(&files, "missing.txt", &count); }, ENOENT},
        {"read with no file open", [&] { return qv_file_read(&files, buffer, 16, &count); }, EBADF},
        {"write with no file open", [&] { return qv_file_write(&files, buffer, 4, &count); }, EBADF},
        {"open for writing in a missing directory", [&] { return qv_file_open_write(&files, "no/such/x", &count); }, ENOENT},
        {"open a directory for writing", [&] { return qv_file_open_write(&files, ".", &count); }, EISDIR},
        {"open an empty name", [&] { return qv_file_open_read(&files, "", &count); }, ENOENT},
        {"and then a good one", [&] { return qv_file_open_read(&files, "there.txt", &count); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, otherwise the 0 left by one failed call would hide that the next
        // one didn't clear it.
        count = 0xAA;
        EXPECT_EQ(c.status, c.call());
        EXPECT_EQ(0, count);
    }
    // Reads through the file that the last case of the table left open, which shows that the
    // failures before it did no lasting harm.
    EXPECT_EQ(0, qv_file_read(&files, buffer, 16, &count));
    EXPECT_EQ(1, count);
    EXPECT_EQ('x', buffer[0]);
}

TEST_F(FileClient, ANameTooLongForARequestIsNotSent)
{
    dir.write("short.txt", "ok");
    // The length travels in one byte, so 255 characters are the most a request can name; 256 would
    // wrap to 0.
    EXPECT_EQ(QV_FILE_NAME_TOO_LONG, qv_file_open_read(&files, std::string(256, 'n').c_str(), &count));
    // Nothing of it reached quorvel: the next request is served as the first.
    const std::string longest(255, 'n');
    dir.write(longest, "255");
    EXPECT_EQ(0, qv_file_open_read(&files, longest.c_str(), &count));
    uint8_t buffer[8];
    EXPECT_EQ(0, qv_file_read(&files, buffer, 8, &count));
    EXPECT_EQ("255", std::string(reinterpret_cast<char*>(buffer), count));
}

TEST_F(FileClient, OnceQuorvelHasEndedARequestGetsNoReply)
{
    EXPECT_EQ(0, quit());
    // Here the whole wait runs out, so it is kept short.
    const qv_files quick{&link, 500};
    EXPECT_EQ(QV_FILE_NO_REPLY, qv_file_open_read(&quick, "data.bin", &count));
    EXPECT_EQ(0, count);
}

// No quorvel here: the test answers, or does not.
class FileClientReplies : public ::testing::Test {
protected:
    // Must stay the first member: link and host are both made from it, and members are built in
    // the order they are declared.
    ptyboard::PtyLine line;
    qv_link link = kit::link_over(line);
    bench::HostEnd host{line.port_path()};
    uint8_t count = 0xAA;
};

TEST_F(FileClientReplies, AMissingReplyGivesUpAfterTheReplyWait)
{
    const qv_files files{&link, 1500};
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(QV_FILE_NO_REPLY, qv_file_open_read(&files, "cfg.txt", &count));
    const auto waited = Clock::now() - start;
    // The lower bound allows 100 ms for coarse timers, the upper one is four times the wait so
    // that a busy machine doesn't fail the test.
    EXPECT_GE(waited, milliseconds(1400));
    EXPECT_LT(waited, milliseconds(6000));
    EXPECT_EQ(0, count);
    EXPECT_EQ(bench::file_request('A', "cfg.txt"), host.take(10)) << "the request went out whole";
}

TEST_F(FileClientReplies, RepliesCutShortOrTooLong)
{
    // Each reply is put on the line before its request is made, because the call blocks this
    // thread. So the client must not discard input that is already waiting when it sends.
    const qv_files files{&link, 300};
    uint8_t buffer[4] = {};
    // A status and no count.
    host.send(std::string("\0", 1));
    EXPECT_EQ(QV_FILE_NO_REPLY, qv_file_close(&files, &count));
    EXPECT_EQ(0, count);
    // A read reply promising 3 bytes that brings 2.
    host.send(bench::file_reply(0, 3, "ab"));
    EXPECT_EQ(QV_FILE_NO_REPLY, qv_file_read(&files, buffer, 4, &count));
    // The count tells what arrived, not the 3 that were promised, so the caller knows how much of
    // the buffer is new.
    EXPECT_EQ(2, count);
    EXPECT_EQ("ab", std::string(reinterpret_cast<char*>(buffer), 2));
    // 6 bytes for 4 wanted: the surplus is taken off the line.
    host.send(bench::file_reply(0, 6, "abcdef"));
    EXPECT_EQ(QV_FILE_BAD_REPLY, qv_file_read(&files, buffer, 4, &count));
    EXPECT_EQ(4, count);
    EXPECT_EQ("abcd", std::string(reinterpret_cast<char*>(buffer), 4));
    // A status other than 0 with data: both as they came.
    host.send(bench::file_reply(5, 1, "z"));
    // This also proves the surplus was removed: had "ef" stayed on the line, the status here would
    // be 'e', 101, and not 5.
    EXPECT_EQ(5, qv_file_read(&files, buffer, 4, &count));
    EXPECT_EQ(1, count);
    EXPECT_EQ('z', buffer[0]);
    // The requests went out as the protocol has them.
    EXPECT_EQ(bench::file_request('F', "") + bench::read_request(4) + bench::read_request(4) + bench::read_request(4),
              host.take(12));
}
