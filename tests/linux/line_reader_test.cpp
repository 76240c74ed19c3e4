// The line reader and the session's reply reads in-process over a socket
// pair, with time passed by the test: what each consumer gets is exactly
// what one read of the line would have given it, and nothing read is lost.

#include "terminal/line_reader.h"
#include "session.h"
#include "test_clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class LineReaderOnALine : public ::testing::Test {
protected:
    void SetUp() override
    {
        int ends[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends));
        session.port() = SerialPort(ends[0]);
        board_ = ends[1];
    }
    void TearDown() override
    {
        if (board_ >= 0) {
            close(board_);
        }
    }
    void board_sends(const std::string& bytes) { ASSERT_EQ(ssize_t(bytes.size()), write(board_, bytes.data(), bytes.size())); }
    void board_hangs_up()
    {
        close(board_);
        board_ = -1;
    }
    std::string take_reply(size_t most, int milliseconds = 0)
    {
        uint8_t bytes[4096];
        const size_t count = session.take_reply(bytes, most, milliseconds);
        return std::string(reinterpret_cast<const char*>(bytes), count);
    }

    TestClock clock;
    Session session{clock};
    int board_ = -1;
};

TEST_F(LineReaderOnALine, AReplyIsWhatHasArrivedUpTo80Bytes)
{
    board_sends(".");
    EXPECT_EQ(".", take_reply(80, 100));
    board_sends("\r\n");
    EXPECT_EQ("\r\n", take_reply(80, 100)) << "what came later is the next reply";
    const int64_t before = clock.now();
    EXPECT_EQ("", take_reply(80, 5000)) << "nothing came";
    EXPECT_EQ(before + 5000, clock.now()) << "the whole wait, and no more";

    const std::string long_reply(100, 'E');
    board_sends(long_reply);
    EXPECT_EQ(long_reply.substr(0, 80), take_reply(80, 100));
    board_sends("+new");
    EXPECT_EQ(long_reply.substr(80) + "+new", take_reply(80, 100)) << "held bytes, then what arrived since";
}

TEST_F(LineReaderOnALine, BytesReadForOneConsumerAreLeftForTheNext)
{
    LineReader& reader = session.reader();
    board_sends(std::string("ab\xe0Wc", 5));
    ASSERT_EQ(LineReader::Fill::kGot, reader.fill());
    EXPECT_EQ(5u, reader.held());
    reader.consume(2);
    EXPECT_EQ(0xE0, session.next_byte(0));
    EXPECT_EQ('W', session.next_byte(0));
    EXPECT_EQ("c", take_reply(80));
    EXPECT_EQ(LineReader::kLate, session.next_byte(50));
    board_sends("d");
    EXPECT_EQ('d', session.next_byte(100));
}

TEST_F(LineReaderOnALine, ChunksBeyondTheBufferAreReadInTurn)
{
    LineReader& reader = session.reader();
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

TEST_F(LineReaderOnALine, DiscardDropsWhatIsHeldAndWhatHasArrived)
{
    LineReader& reader = session.reader();
    board_sends("chatter");
    reader.fill();
    reader.consume(2);
    board_sends(" more");
    session.discard_pending();
    EXPECT_EQ(0u, reader.held());
    EXPECT_EQ(LineReader::kLate, session.next_byte(0));
    board_sends("reply");
    EXPECT_EQ("reply", take_reply(80, 100));
}

TEST_F(LineReaderOnALine, EndOfTheLineIsToldApartFromLateness)
{
    board_sends("x");
    board_hangs_up();
    EXPECT_EQ('x', session.next_byte(100));
    EXPECT_EQ(LineReader::kGone, session.next_byte(100));
    EXPECT_EQ(LineReader::Fill::kEnded, session.reader().fill());
}

}  // namespace
