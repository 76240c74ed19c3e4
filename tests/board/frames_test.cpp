// The kit's block-frame receiver, fed the frames quorvel's block upload
// sends and frames that go wrong.

#include "block_frame.h"
#include "kit_link.h"
#include "qv_frames.h"

#include <gtest/gtest.h>

using kit::MemoryStore;
using kit::ScriptedLink;

namespace {

// Handed to every receive; with a scripted line no real time passes, the value is only compared.
constexpr uint16_t kStall = 1000;

std::string bytes_of(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A frame as it follows its marker.
std::string after_marker(uint16_t address, const std::vector<uint8_t>& data)
{
    // The receiver is called once the marker has been read, so the marker must not be in the
    // script.
    return bytes_of(bench::make_block_frame(address, data)).substr(1);
}

// Stepping by 3 gives 256 different values before the first repeats, so a lost or swapped byte
// changes the image.
std::vector<uint8_t> counting(size_t size)
{
    std::vector<uint8_t> data;
    for (size_t i = 0; i < size; ++i) {
        data.push_back(static_cast<uint8_t>(i * 3 + 1));
    }
    return data;
}

// Addresses wrap at 16 bits: 256 bytes from 0xFF80 fill 0xFF80-0xFFFF and go on at 0x0000-0x007F.
// MemoryStore doesn't wrap by itself, so the receiver has to.
std::map<uint32_t, uint8_t> image_of(uint32_t address, const std::vector<uint8_t>& data)
{
    std::map<uint32_t, uint8_t> image;
    for (size_t i = 0; i < data.size(); ++i) {
        image[(address + i) & 0xFFFF] = data[i];
    }
    return image;
}

}  // namespace

TEST(Frames, AnswersEachFrameOnceAndStoresOnlyAcceptedBlocks)
{
    std::string bad_sum = after_marker(0x9000, {1, 2, 3});
    bad_sum.back() = static_cast<char>(bad_sum.back() + 1);
    std::string big = after_marker(0x1000, counting(257));  // count 257, every byte sent
    const struct {
        const char* name;
        std::string frame;
        // Also the byte expected on the line as the answer, so these result codes are part of the
        // protocol and can't be renumbered freely.
        int result;
        std::map<uint32_t, uint8_t> image;
    } cases[] = {
        {"three bytes", after_marker(0xA1B2, {1, 2, 3}), QV_FRAME_ACCEPTED, image_of(0xA1B2, {1, 2, 3})},
        {"one byte", after_marker(0x0000, {0xFF}), QV_FRAME_ACCEPTED, image_of(0, {0xFF})},
        {"256 bytes", after_marker(0x8000, counting(256)), QV_FRAME_ACCEPTED, image_of(0x8000, counting(256))},
        {"256 bytes across 64 KiB", after_marker(0xFF80, counting(256)), QV_FRAME_ACCEPTED,
         image_of(0xFF80, counting(256))},
        {"checksum off", bad_sum, QV_FRAME_REJECTED, {}},
        {"count 0", std::string("\x00\x90\x00\x00\x00", 5), QV_FRAME_REJECTED, {}},
        {"count 257", big, QV_FRAME_REJECTED, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink line;
        MemoryStore memory;
        qv_frame frame{};
        line.script(c.frame + "next");
        EXPECT_EQ(c.result, qv_frame_receive(&frame, line.link(), kStall, MemoryStore::store, &memory));
        EXPECT_EQ(std::string(1, static_cast<char>(c.result)), line.take_sent());
        EXPECT_EQ(c.image, memory.image);
        // Holds for rejected frames too: all 257 bytes of the oversized one are read though none
        // is kept, or the rest would be mistaken for whatever comes next.
        EXPECT_EQ(4u, line.unread()) << "the whole frame is taken, and nothing after it";
        for (uint16_t wait : line.waits()) {
            ASSERT_EQ(kStall, wait);
        }
    }
}

TEST(Frames, StalledFrameIsDroppedWithoutAnAnswer)
{
    const std::string whole = after_marker(0x8000, {7, 8, 9});
    // Cuts at every place from nothing at all up to all but the checksum. In that last case the
    // data is complete, yet the store must not be called, so storing has to wait for the checksum.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        ScriptedLink line;
        MemoryStore memory;
        qv_frame frame{};
        line.script(whole.substr(0, cut));
        EXPECT_EQ(QV_FRAME_STALLED, qv_frame_receive(&frame, line.link(), kStall, MemoryStore::store, &memory));
        EXPECT_EQ("", line.take_sent());
        EXPECT_EQ(0u, memory.calls);
    }
}

TEST(Frames, StoreThatRefusesMakesARejection)
{
    ScriptedLink line;
    MemoryStore memory;
    // The store refuses a block that reaches past this address: 0x7FFF + 2 = 0x8001 is one too
    // far, while a single byte at 0x7FFF would pass.
    memory.refuse_from = 0x8000;
    qv_frame frame{};
    line.script(after_marker(0x7FFF, {1, 2}));
    EXPECT_EQ(QV_FRAME_REJECTED, qv_frame_receive(&frame, line.link(), kStall, MemoryStore::store, &memory));
    EXPECT_EQ(std::string(1, '\x01'), line.take_sent());
    // Address and count stay readable after a rejection, so the firmware can tell which block
    // failed.
    EXPECT_EQ(0x7FFF, frame.address);
    EXPECT_EQ(2, frame.count);
}
