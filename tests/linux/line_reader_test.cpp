// The line reader in-process over a pipe: what each consumer gets is exactly
// what one read of the line would have given it, and nothing read is lost.

#include "line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

class LineReaderOverAPipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, pipe2(ends_, O_NONBLOCK));
        reader.attach(ends_[0]);
    }
    void TearDown() override
    {
        close(ends_[0]);
        if (ends_[1] >= 0) {
            close(ends_[1]);
        }
    }
    void board_sends(const std::string& bytes) { ASSERT_EQ(ssize_t(bytes.size()), write(ends_[1], bytes.data(), bytes.size())); }
    void board_hangs_up()
    {
        close(ends_[1]);
        ends_[1] = -1;
    }
    std::string take_arrived(size_t most, int milliseconds = 0)
    {
        uint8_t bytes[4096];
        const size_t count = reader.take_arrived(bytes, most, milliseconds);
        return std::string(reinterpret_cast<const char*>(bytes), count);
    }

    LineReader reader;
    int ends_[2] = {-1, -1};
};

TEST_F(LineReaderOverAPipe, AReplyIsWhatHasArrivedUpTo80Bytes)
{
    board_sends(".");
    EXPECT_EQ(".", take_arrived(80, 100));
    board_sends("\r\n");
    EXPECT_EQ("\r\n", take_arrived(80, 100)) << "what came later is the next reply";
    EXPECT_EQ("", take_arrived(80, 50)) << "nothing came";

    const std::string long_reply(100, 'E');
    board_sends(long_reply);
    EXPECT_EQ(long_reply.substr(0, 80), take_arrived(80, 100));
    board_sends("+new");
    EXPECT_EQ(long_reply.substr(80) + "+new", take_arrived(80, 100)) << "held bytes, then what arrived since";
}

TEST_F(LineReaderOverAPipe, BytesReadForOneConsumerAreLeftForTheNext)
{
    board_sends(std::string("ab\xe0Wc", 5));
    ASSERT_EQ(LineReader::Fill::kGot, reader.fill());
    EXPECT_EQ(5u, reader.held());
    reader.consume(2);
    EXPECT_EQ(0xE0, reader.next_byte(0));
    EXPECT_EQ('W', reader.next_byte(0));
    EXPECT_EQ("c", take_arrived(80));
    EXPECT_EQ(LineReader::kLate, reader.next_byte(50));
    board_sends("d");
    EXPECT_EQ('d', reader.next_byte(100));
}

TEST_F(LineReaderOverAPipe, ChunksBeyondTheBufferAreReadInTurn)
{
    std::string flood;
    for (size_t i = 0; i < LineReader::kChunk + 100; ++i) {
        flood.push_back(static_cast<char>(i * 13));
    }
    board_sends(flood);
    std::string got;
    while (got.size() < flood.size()) {
        ASSERT_NE(LineReader::Fill::kEnded, reader.fill());
        ASSERT_GT(reader.held(), 0u);
        got.append(reinterpret_cast<const char*>(reader.data()), reader.held() / 2 + 1);
        reader.consume(reader.held() / 2 + 1);
    }
    EXPECT_EQ(flood, got);
}

TEST_F(LineReaderOverAPipe, DiscardDropsWhatIsHeldAndWhatHasArrived)
{
    board_sends("chatter");
    reader.fill();
    reader.consume(2);
    board_sends(" more");
    reader.discard_pending();
    EXPECT_EQ(0u, reader.held());
    EXPECT_EQ(LineReader::kLate, reader.next_byte(0));
    board_sends("reply");
    EXPECT_EQ("reply", take_arrived(80, 100));
}

TEST_F(LineReaderOverAPipe, EndOfTheLineIsToldApartFromLateness)
{
    board_sends("x");
    board_hangs_up();
    EXPECT_EQ('x', reader.next_byte(100));
    EXPECT_EQ(LineReader::kGone, reader.next_byte(100));
    EXPECT_EQ(LineReader::Fill::kEnded, reader.fill());
}

}  // namespace
