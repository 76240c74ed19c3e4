// The pieces the simulated board is made of: HEX record checks, block
// frames, and the DTR wire read from the modem record.
// (The HEX record and frame helpers are the tests' own; the board kit's
// decoder and receiver are tested in tests/board.)

#include "block_frame.h"
#include "dtr_wire.h"
#include "intel_hex.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace bench;
using ptyboard::DtrEdge;
using ptyboard::DtrWire;

namespace {

struct RecordCase {
    const char* line;
    bool valid;
    uint8_t type = 0;
    uint16_t address = 0;
    std::vector<uint8_t> data = {};
};

}  // namespace

TEST(HexRecord, ChecksTheLoaderWay)
{
    const RecordCase cases[] = {
        {":0300300002337A1E\n", true, kHexData, 0x0030, {0x02, 0x33, 0x7A}},
        {":0300300002337A1E\r\n", true, kHexData, 0x0030, {0x02, 0x33, 0x7A}},
        {":0300300002337a1e", true, kHexData, 0x0030, {0x02, 0x33, 0x7A}},  // lower case, no ending
        {":00000001FF\r\n", true, kHexEndOfFile, 0, {}},
        {":020000040800F2\n", true, kHexLinearBase, 0, {0x08, 0x00}},
        {":020000021200EA\n", true, kHexSegmentBase, 0, {0x12, 0x00}},
        {":0400000300003800C1\n", true, kHexSegmentStart, 0, {0x00, 0x00, 0x38, 0x00}},
        {":0300300002337A1F\n", false},   // checksum off by one
        {":0300300002337X1E\n", false},   // not a hex digit
        {":0400300002337A1E\n", false},   // count says 4, 3 bytes follow
        {":0300300002337A1\n", false},    // odd number of digits
        {"0300300002337A1E\n", false},    // no colon
        {" :0300300002337A1E\n", false},  // something before the colon
        {":00000001\n", false},           // too short for a checksum
        {":00000006FA\n", false},         // no such type
        {":0100000100FE\n", false},       // end-of-file record with data
        {":0100000401FA\n", false},       // linear base of one byte
        {"\n", false},
        {"", false},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.line);
        const HexRecord record = parse_hex_record(c.line);
        EXPECT_EQ(c.valid, record.valid);
        if (c.valid) {
            EXPECT_EQ(c.type, record.type);
            EXPECT_EQ(c.address, record.address);
            EXPECT_EQ(c.data, record.data);
        }
    }
}

TEST(HexRecord, MadeRecordsReadBack)
{
    EXPECT_EQ(":0300300002337A1E\n", make_hex_record(kHexData, 0x0030, {0x02, 0x33, 0x7A}));
    EXPECT_EQ(":00000001FF\n", make_hex_record(kHexEndOfFile, 0, {}));
    const std::vector<uint8_t> data(16, 0xA5);
    const HexRecord record = parse_hex_record(make_hex_record(kHexData, 0xFFF0, data));
    EXPECT_TRUE(record.valid);
    EXPECT_EQ(0xFFF0, record.address);
    EXPECT_EQ(data, record.data);
}

TEST(BlockFrame, LayoutAndChecksum)
{
    EXPECT_EQ(0xFA, block_checksum({0x01, 0x02, 0x03}));
    EXPECT_EQ(0x00, block_checksum({}));
    const std::vector<uint8_t> expected = {0xFF, 0x34, 0x12, 0x03, 0x00, 0x01, 0x02, 0x03, 0xFA};
    EXPECT_EQ(expected, make_block_frame(0x1234, {0x01, 0x02, 0x03}));
    const std::vector<uint8_t> full = make_block_frame(0, std::vector<uint8_t>(256, 1));
    ASSERT_EQ(5u + 256 + 1, full.size());
    EXPECT_EQ(0x00, full[3]);  // 256 = 0x0100, low byte first
    EXPECT_EQ(0x01, full[4]);
}

namespace {

using Step = BlockReceiver::Step;

// Feeds a whole frame (marker included) and returns every step.
std::vector<Step> feed_frame(BlockReceiver& receiver, const std::vector<uint8_t>& frame)
{
    std::vector<Step> steps;
    receiver.start();
    for (size_t i = 1; i < frame.size(); ++i) {
        steps.push_back(receiver.feed(frame[i]));
    }
    return steps;
}

std::vector<uint8_t> with_count(std::vector<uint8_t> frame, uint16_t count)
{
    frame[3] = static_cast<uint8_t>(count & 0xFF);
    frame[4] = static_cast<uint8_t>(count >> 8);
    return frame;
}

}  // namespace

TEST(BlockFrame, ReceiverJudgesAtTheChecksumByte)
{
    std::vector<uint8_t> bad_sum = make_block_frame(0x8000, {0x10, 0x20});
    bad_sum.back() ^= 0x01;
    std::vector<uint8_t> zero_count = {0xFF, 0x00, 0x80, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> big(257, 0x42);
    const struct {
        const char* name;
        std::vector<uint8_t> frame;
        Step last;
    } cases[] = {
        {"three bytes", make_block_frame(0x8000, {1, 2, 3}), Step::kAccepted},
        {"256 bytes", make_block_frame(0xFF80, std::vector<uint8_t>(256, 0x77)), Step::kAccepted},
        {"checksum off", bad_sum, Step::kRejected},
        {"count 0", zero_count, Step::kRejected},
        {"count 257, all bytes sent", make_block_frame(0, big), Step::kRejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlockReceiver receiver;
        const std::vector<Step> steps = feed_frame(receiver, c.frame);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(c.last, steps.back());
        // Nothing is judged before the last byte, and the frame is over after it.
        for (size_t i = 0; i + 1 < steps.size(); ++i) {
            ASSERT_EQ(Step::kMore, steps[i]) << "byte " << i;
        }
        EXPECT_FALSE(receiver.active());
    }
}

TEST(BlockFrame, ReceiverKeepsTheAcceptedBlock)
{
    BlockReceiver receiver;
    const std::vector<uint8_t> data = {0xDE, 0xAD, 0xBE, 0xEF};
    feed_frame(receiver, make_block_frame(0xABCD, data));
    EXPECT_EQ(0xABCD, receiver.address());
    EXPECT_EQ(data, receiver.data());
    // A second frame starts clean.
    EXPECT_EQ(Step::kAccepted, feed_frame(receiver, make_block_frame(0x0001, {0x05})).back());
    EXPECT_EQ(std::vector<uint8_t>{0x05}, receiver.data());
    EXPECT_EQ(Step::kRejected, feed_frame(receiver, with_count(make_block_frame(0, {9}), 0)).back());
}

TEST(DtrWire, SetThenClearIsAPulse)
{
    TempDir dir;
    const std::string record = dir.file("modem");
    DtrWire watch(record);
    EXPECT_TRUE(watch.poll().empty()) << "no file yet";

    // Opening the port drops DTR and RTS while they are low: no edge.
    dir.write("modem", "100 CLR 2\n101 CLR 4\n");
    EXPECT_TRUE(watch.poll().empty());

    dir.write("modem", "100 CLR 2\n101 CLR 4\n200 SET 2\n");
    EXPECT_EQ(std::vector<DtrEdge>{DtrEdge::kAsserted}, watch.poll());
    EXPECT_TRUE(watch.poll().empty()) << "each change is told once";

    // RTS changes are not DTR; DTR and RTS together are.
    dir.write("modem", "100 CLR 2\n101 CLR 4\n200 SET 2\n300 SET 4\n400 CLR 6\n500 SET 6\n600 SET 2\n700 CLR 2\n");
    const std::vector<DtrEdge> expected = {DtrEdge::kDropped, DtrEdge::kAsserted, DtrEdge::kDropped};
    EXPECT_EQ(expected, watch.poll());

    // A new run of the host starts the file again.
    dir.write("modem", "10 CLR 2\n20 SET 2\n");
    EXPECT_EQ(std::vector<DtrEdge>{DtrEdge::kAsserted}, watch.poll());
}

// What a simulated board reads of the host: each event once, in order,
// framing lines among them, and a record started again read from its start.
TEST(ModemWatch, EachEventOnceAndARecordStartedAgainFromItsStart)
{
    TempDir dir;
    ptyboard::ModemWatch watch(dir.file("modem"));
    EXPECT_TRUE(watch.poll().empty()) << "no file yet";

    dir.write("modem", "100 SET 4\n110 FRAME 304\n120 SET 2\n");
    const std::vector<ptyboard::ModemEvent> first = watch.poll();
    ASSERT_EQ(3u, first.size());
    EXPECT_EQ("SET", first[0].change);
    EXPECT_EQ(4, first[0].bits);
    EXPECT_EQ("FRAME", first[1].change);
    EXPECT_EQ(304, first[1].duration) << "the c_cflag bits";
    EXPECT_EQ(0, first[1].bits) << "a frame is no modem line";
    EXPECT_TRUE(watch.poll().empty()) << "each event is told once";

    dir.write("modem", "100 SET 4\n110 FRAME 304\n120 SET 2\n130 CLR 2\n");
    const std::vector<ptyboard::ModemEvent> more = watch.poll();
    ASSERT_EQ(1u, more.size());
    EXPECT_FALSE(more[0].set);

    dir.write("modem", "5 CLR 6\n");  // a new run of the host
    const std::vector<ptyboard::ModemEvent> again = watch.poll();
    ASSERT_EQ(1u, again.size());
    EXPECT_EQ(6, again[0].bits);
}
