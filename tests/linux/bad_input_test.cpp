// Input a firmware developer meets on a bad day: it must end as designed,
// never crash, hang or leave the keyboard raw.

#include "quorvel_session.h"

#include <fcntl.h>
#include <random>
#include <thread>

using namespace bench;

namespace {

std::string garbage(size_t size)
{
    std::mt19937 random(12345);
    std::string bytes;
    for (size_t i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>(random() & 0xFF));
    }
    return bytes;
}

// A board that never stops talking.
class Chatterbox : public Firmware {
public:
    explicit Chatterbox(std::string noise) : noise_(std::move(noise)) {}
    void on_byte(SimBoard& /*board*/, uint8_t /*byte*/) override {}
    void on_idle(SimBoard& board) override { board.send(noise_); }

private:
    std::string noise_;
};

}  // namespace

class BadInput : public QuorvelSession {
protected:
    void expect_clean_exit()
    {
        EXPECT_EQ(0, quit());
        EXPECT_NE(0u, run->console_settings().c_lflag & ICANON);
        EXPECT_EQ(0, run->console_status_flags() & O_NONBLOCK);
    }
};

TEST_F(BadInput, BinaryGarbageGoesOutByteForByteNulsIncluded)
{
    const std::string bytes = garbage(4000);
    ASSERT_NE(std::string::npos, bytes.find('\0'));
    auto loader = std::make_shared<LineLoader>();
    loader->answer_every(79);
    board.run(loader);
    start({dir.write("garbage.hex", bytes)});
    ASSERT_TRUE(run->wait_err("OK\n", seconds(30))) << run->err();
    EXPECT_EQ(bytes, board.received());
    for (const std::string& piece : loader->pieces()) {
        EXPECT_LE(piece.size(), 79u);
    }
    expect_clean_exit();
}

TEST_F(BadInput, ALineOf100000CharactersGoesOutWholeInPiecesOf79)
{
    const std::string line = ":" + std::string(99999, '7') + "\n";
    auto loader = std::make_shared<LineLoader>();
    loader->answer_every(79);
    board.run(loader);
    start({dir.write("huge.hex", line)});
    ASSERT_TRUE(run->wait_err("OK\n", seconds(60))) << run->err();
    const std::vector<std::string> pieces = loader->pieces();
    EXPECT_EQ(100000u / 79 + 1, pieces.size());
    EXPECT_EQ(line, board.received());
    expect_clean_exit();
}

TEST_F(BadInput, ABoardFloodingDotsDuringTheUploadCannotDerailIt)
{
    board.run(std::make_shared<Chatterbox>(std::string(64, '.')));
    start({fixture("firmware-lf.hex")});
    ASSERT_TRUE(run->wait_err("OK\n", seconds(20))) << run->err();
    EXPECT_EQ(read_file(fixture("firmware-lf.hex")), board.received());
    board.run(nullptr);
    expect_clean_exit();
}

TEST_F(BadInput, ABoardFloodingNoiseStopsTheUploadAtTheFirstLine)
{
    board.run(std::make_shared<Chatterbox>("noise "));
    start({fixture("firmware-lf.hex")});
    ASSERT_TRUE(run->wait_err("No answer\n", seconds(20))) << run->err();
    EXPECT_EQ(read_file(fixture("firmware-lf.hex")).substr(0, 44), board.received());
    // The terminal then shows the flood and still takes keys.
    ASSERT_TRUE(run->wait_console("noise noise", seconds(2)));
    run->type("k");
    EXPECT_TRUE(board.wait_for("k", seconds(2)));
    board.run(nullptr);
    expect_clean_exit();
}
