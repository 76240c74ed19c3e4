// log=FILE: what the console shows of the board reaches the file at once.

#include "views/session_log.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
