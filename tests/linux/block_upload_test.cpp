// The block upload has no caller in quorvel, so it is driven in-process
// against the simulated board over a real pty.

#include "descriptor_capture.h"
#include "sim_board.h"
#include "temp_dir.h"

#include "session.h"
#include "test_clock.h"
#include "upload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace bench;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

struct Frame {
    unsigned address = 0;
    uint8_t count_low = 0;
    uint8_t count_high = 0;
    std::string data;
    uint8_t checksum = 0;

    size_t count() const { return count_low + 256u * count_high; }
    bool checksum_ok() const
    {
        uint8_t sum = checksum;
        for (char byte : data) {
            sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(byte));
        }
        return sum == 0;
    }
};

// A loader for binary blocks: takes frames apart and answers each from a
// script (the last answer repeats; -1 means silence).
class BlockReceiver : public Firmware {
public:
    explicit BlockReceiver(std::vector<int> answers) : answers_(std::move(answers)) {}

    void on_byte(SimBoard& board, uint8_t byte) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        header_.push_back(static_cast<char>(byte));
        if (header_.size() == 1 && byte != 0xFF) {
            stray_.push_back(static_cast<char>(byte));
            header_.clear();
            return;
        }
        if (header_.size() < 5) {
            return;
        }
        Frame frame;
        frame.address = static_cast<uint8_t>(header_[1]) + 256u * static_cast<uint8_t>(header_[2]);
        frame.count_low = static_cast<uint8_t>(header_[3]);
        frame.count_high = static_cast<uint8_t>(header_[4]);
        if (header_.size() < 5 + frame.count() + 1) {
            return;
        }
        frame.data = header_.substr(5, frame.count());
        frame.checksum = static_cast<uint8_t>(header_.back());
        header_.clear();
        const size_t index = frames_.size();
        frames_.push_back(frame);
        const int answer = answers_[index < answers_.size() ? index : answers_.size() - 1];
        if (answer >= 0) {
            board.send(std::string(1, static_cast<char>(answer)));
        }
    }

    std::vector<Frame> frames() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    std::string stray() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stray_;
    }

private:
    std::vector<int> answers_;
    mutable std::mutex mutex_;
    std::string header_;
    std::string stray_;
    std::vector<Frame> frames_;
};

std::string pattern(size_t size)
{
    std::string data;
    for (size_t i = 0; i < size; ++i) {
        data.push_back(static_cast<char>((i * 31 + 7) & 0xFF));
    }
    return data;
}

class BlockUpload : public ::testing::Test {
protected:
    // The upload as quorvel runs it: a session on the board's line.
    void upload(const std::string& path, int address)
    {
        ::Session session(clock);
        session.port() = SerialPort(open(board.port_path().c_str(), O_RDWR | O_NONBLOCK));
        ASSERT_TRUE(session.port().is_open());
        envia_arquivo(session, path.c_str(), address);
    }

    // Sends `content` from `address` to a board answering `answers`.
    void send_file(const std::string& content, int address, std::vector<int> answers)
    {
        receiver = std::make_shared<BlockReceiver>(std::move(answers));
        board.run(receiver);
        const std::string path = dir.write("image.bin", content);
        {
            DescriptorCapture terminal(STDIN_FILENO, dir.file("terminal"));
            DescriptorCapture errors(STDERR_FILENO, dir.file("errors"));
            upload(path, address);
        }
        terminal_text = dir.read("terminal");
        error_text = dir.read("errors");
    }

    TestClock clock{TestClock::kMovedByTest};  // an answer is waited for until the test moves it
    SimBoard board;
    TempDir dir;
    std::shared_ptr<BlockReceiver> receiver;
    std::string terminal_text;
    std::string error_text;
};

struct Expected {
    unsigned address;
    size_t offset;  // where the frame's data starts in the file
    size_t size;
};

struct BlockCase {
    const char* name;
    size_t file_size;
    int address;
    std::vector<int> answers;
    std::vector<Expected> frames;
    std::string dots;
    std::string status;
};

void PrintTo(const BlockCase& c, std::ostream* out)
{
    *out << c.name;
}

class BlockTransfers : public BlockUpload, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockTransfers, FramesDotsAndStatus)
{
    const BlockCase& c = GetParam();
    const std::string content = pattern(c.file_size);
    send_file(content, c.address, c.answers);
    const std::vector<Frame> frames = receiver->frames();
    ASSERT_EQ(c.frames.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(c.frames[i].address, frames[i].address);
        EXPECT_EQ(content.substr(c.frames[i].offset, c.frames[i].size), frames[i].data);
        EXPECT_TRUE(frames[i].checksum_ok());
    }
    EXPECT_EQ("", receiver->stray());
    EXPECT_EQ(c.dots, terminal_text);
    EXPECT_EQ(c.status + "\n", error_text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockTransfers,
    ::testing::Values(
        BlockCase{"TwoBlocksFrom0x8000", 300, 0x8000, {0}, {{0x8000, 0, 256}, {0x8100, 256, 44}}, "..", "OK"},
        BlockCase{"Exactly512Bytes", 512, 0, {0}, {{0, 0, 256}, {0x100, 256, 256}}, "..", "OK"},
        BlockCase{"OneShortBlock", 3, 0x1234, {0}, {{0x1234, 0, 3}}, ".", "OK"},
        BlockCase{"AddressWraps", 300, 0xFF80, {0}, {{0xFF80, 0, 256}, {0x0080, 256, 44}}, "..", "OK"},
        BlockCase{"OnlyLow16BitsOfTheAddress", 10, 0x12345, {0}, {{0x2345, 0, 10}}, ".", "OK"},
        BlockCase{"RejectedThenAccepted", 300, 0, {1, 0, 0}, {{0, 0, 256}, {0, 0, 256}, {0x100, 256, 44}}, "..",
                  "OK"},
        BlockCase{"RejectedThreeTimes", 300, 0, {1, 7, 0xFF}, {{0, 0, 256}, {0, 0, 256}, {0, 0, 256}}, "",
                  "Checksum error"},
        BlockCase{"SecondBlockRejectedThreeTimes", 300, 0, {0, 1, 1, 1},
                  {{0, 0, 256}, {0x100, 256, 44}, {0x100, 256, 44}, {0x100, 256, 44}}, ".", "Checksum error"},
        BlockCase{"AttemptsStartAgainForEachBlock", 300, 0, {1, 1, 0, 1, 1, 0},
                  {{0, 0, 256}, {0, 0, 256}, {0, 0, 256}, {0x100, 256, 44}, {0x100, 256, 44}, {0x100, 256, 44}},
                  "..", "OK"},
        BlockCase{"EmptyFile", 0, 0, {0}, {}, "", "File read error"}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

TEST_F(BlockUpload, FrameBytesAreLittleEndianWithTheTwosComplementChecksum)
{
    send_file(std::string("\x01\x02\x03", 3), 0xA1B2, {0});
    EXPECT_EQ(std::string("\xff\xb2\xa1\x03\x00\x01\x02\x03\xfa", 9), board.received());

    board.clear_received();
    send_file(pattern(512), 0, {0});
    const std::vector<Frame> frames = receiver->frames();
    ASSERT_EQ(2u, frames.size());
    for (const Frame& frame : frames) {
        EXPECT_EQ(0x00, frame.count_low);
        EXPECT_EQ(0x01, frame.count_high);
    }
}

TEST_F(BlockUpload, ASilentBoardEndsWithNoAnswerAfterFiveSeconds)
{
    std::thread time_passes([this] {
        EXPECT_TRUE(clock.advance(4999));
        EXPECT_TRUE(clock.advance(1)) << "still waiting for the answer after 4999 ms";
    });
    send_file(pattern(300), 0, {-1});
    time_passes.join();
    // The upload stops waiting on the test's clock, maybe before the board has read the frame.
    board.wait_for_count(5 + 256 + 1, seconds(5));
    EXPECT_EQ(1u, receiver->frames().size());
    EXPECT_EQ("No answer\n", error_text);
    EXPECT_EQ("", terminal_text);
}

TEST_F(BlockUpload, AMissingFilePrintsOnlyTheSystemError)
{
    receiver = std::make_shared<BlockReceiver>(std::vector<int>{0});
    board.run(receiver);
    {
        DescriptorCapture errors(STDERR_FILENO, dir.file("errors"));
        upload(dir.file("nothing.bin"), 0);
    }
    EXPECT_EQ("No such file or directory\n", dir.read("errors"));
    EXPECT_EQ("", board.received());
}

TEST_F(BlockUpload, AReadErrorOfTheFileIsFileReadError)
{
    receiver = std::make_shared<BlockReceiver>(std::vector<int>{0});
    board.run(receiver);
    {
        DescriptorCapture errors(STDERR_FILENO, dir.file("errors"));
        upload(dir.path(), 0);  // a directory opens but can't be read
    }
    EXPECT_EQ("File read error\n", dir.read("errors"));
    EXPECT_EQ("", board.received());
}

}  // namespace
