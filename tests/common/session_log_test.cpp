// log=FILE: what the console shows of the board reaches the file at once.

#include "views/session_log.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

TEST(SessionLog, AppendsEachPieceAtOnceToWhatWasThere)
{
    bench::TempDir dir;
    const std::string path = dir.write("board.log", "yesterday\n");
    SessionLog log;
    ASSERT_TRUE(log.open(path));
    const std::string all_bytes("boot\r\n\x00\xFF\x1A\n", 10);
    ASSERT_TRUE(log.append(all_bytes.data(), 6));
    EXPECT_EQ(bench::read_file(path), "yesterday\nboot\r\n");  // before any close
    ASSERT_TRUE(log.append(all_bytes.data() + 6, 4));
    EXPECT_EQ(bench::read_file(path), "yesterday\n" + all_bytes);
}

TEST(SessionLog, AFileThatCannotBeOpenedIsSaid)
{
    bench::TempDir dir;
    SessionLog log;
    EXPECT_FALSE(log.open(dir.file("no-such-folder/board.log")));
    EXPECT_FALSE(log.is_open());
    EXPECT_FALSE(log.append("x", 1));
}

TEST(SessionLog, AFailedWriteEndsTheLogNotTheSession)
{
    SessionLog log;
    ASSERT_TRUE(log.open("/dev/full"));
    EXPECT_FALSE(log.append("x", 1));
    EXPECT_FALSE(log.is_open());
}

// A FIFO whose reader is slow, as the program opens it (non-blocking):
// what it does not take waits in order, and a reader that falls over
// kLogQueueBytes behind has the log given up, said as stalled.
TEST(SessionLog, ASlowReaderGetsEverythingInOrderAndOneThatStopsEndsTheLog)
{
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    fcntl(ends[1], F_SETFL, O_NONBLOCK | O_APPEND);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    SessionLog log;
    log.adopt(fdopen(ends[1], "ab"));
    std::string sent;
    std::string read_back;
    const auto read_all = [&] {
        char chunk[65536];
        for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;) {
            read_back.append(chunk, static_cast<size_t>(got));
        }
    };
    for (int piece = 0; piece < 8; ++piece) {  // 8 x 100 KiB, read only halfway and at the end
        const std::string bytes(100 * 1024, static_cast<char>('a' + piece));
        sent += bytes;
        ASSERT_TRUE(log.append(bytes.data(), bytes.size())) << piece;
        if (piece == 3) {
            read_all();
        }
    }
    EXPECT_GT(log.waiting(), 0u) << "the pipe took only part of it";
    for (int turn = 0; turn < 100 && log.waiting() > 0; ++turn) {  // the reader goes on: each turn a pipe's worth
        read_all();
        ASSERT_TRUE(log.append("", 0));
    }
    ASSERT_TRUE(log.append("!", 1));
    read_all();
    EXPECT_TRUE(read_back == sent + "!") << read_back.size() << " of " << sent.size() + 1 << " bytes";
    EXPECT_EQ(0u, log.waiting());

    const std::string flood(64 * 1024, 'z');
    size_t appended = 0;
    while (log.append(flood.data(), flood.size())) {
        appended += flood.size();
        ASSERT_LE(appended, 2 * kLogQueueBytes) << "the log was never given up";
    }
    EXPECT_TRUE(log.stalled());
    EXPECT_FALSE(log.is_open());
    EXPECT_GE(appended, kLogQueueBytes);
    close(ends[0]);
}

}  // namespace
