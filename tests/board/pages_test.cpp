// The kit's page-buffered flash writes under its HEX loader, on a flash
// that logs every page written: records in any order land byte-exact and
// leave the rest of their pages as flash had it; each page is written as
// soon as it is complete and read back; the first page last; the
// end-of-file record is answered only after all of it; the boot section and
// a page that fails to write are answered "E".

#include "intel_hex.h"
#include "kit_link.h"
#include "qv_loader.h"
#include "qv_pages.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using bench::kHexData;
using bench::kHexEndOfFile;
using bench::make_hex_record;

namespace {

constexpr uint32_t kFlashSize = 0x8000;
constexpr uint32_t kLimit = 0x7800;
constexpr uint32_t kPage = QV_PAGE_SIZE;

// Flash whose writes and the loader's answers go into one log, in order.
struct Board {
    std::vector<uint8_t> flash = std::vector<uint8_t>(kFlashSize, 0xFF);
    std::vector<std::string> log;
    uint32_t failing_page = 0xFFFFFFFFu;  // the number of a page that does not read back as written
    qv_flash ops{};
    qv_pages pages{};
    qv_link link{};
    qv_loader loader{};

    Board()
    {
        ops = {read_page, write_page, this, kLimit};
        link.send = [](void* context, uint8_t byte) {
            static_cast<Board*>(context)->log.push_back(std::string("answer ") + static_cast<char>(byte));
        };
        link.context = this;
        begin();
    }

    void begin()
    {
        qv_pages_init(&pages, &ops);
        qv_loader_init(&loader, &link, qv_pages_store, &pages);
        qv_loader_on_end(&loader, qv_pages_finish);
    }

    static void read_page(void* context, uint32_t address, uint8_t* page)
    {
        const auto* self = static_cast<Board*>(context);
        std::copy_n(self->flash.begin() + address, kPage, page);
    }

    static int write_page(void* context, uint32_t address, const uint8_t* page)
    {
        auto* self = static_cast<Board*>(context);
        EXPECT_EQ(0u, address % kPage);
        self->log.push_back((page == nullptr ? "erase " : "write ") + std::to_string(address / kPage));
        if (page == nullptr) {
            std::fill_n(self->flash.begin() + address, kPage, 0xFF);
        } else {
            std::copy_n(page, kPage, self->flash.begin() + address);
        }
        if (address / kPage == self->failing_page) {
            self->flash[address] ^= 0x01;
            return 1;
        }
        return 0;
    }

    // Each line's last answer.
    std::string send(const std::string& hex)
    {
        std::string answers;
        for (const char c : hex) {
            const size_t before = log.size();
            qv_loader_take(&loader, static_cast<uint8_t>(c));
            if (c == '\n') {
                answers += log.size() > before ? log.back().substr(7) : "?";
            }
        }
        return answers;
    }
};

std::string record(uint32_t address, const std::vector<uint8_t>& data)
{
    return make_hex_record(kHexData, static_cast<uint16_t>(address), data);
}

std::string end_of_file()
{
    return make_hex_record(kHexEndOfFile, 0, {});
}

std::vector<uint8_t> pattern(size_t size, unsigned seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 29 + seed * 7 + 3);
    }
    return bytes;
}

}  // namespace

// An old application in flash; a new image of 9.5 pages in 37-byte records,
// shuffled, with a hole in the first page and one in another: the image
// lands exactly, the holes and the rest of the last page keep the old
// bytes, the first page is erased before anything else and written after
// everything else.
TEST(Pages, ShuffledRecordsCrossingPagesLandExactly)
{
    Board board;
    const std::vector<uint8_t> old = pattern(12 * kPage, 1);
    std::copy(old.begin(), old.end(), board.flash.begin());
    const std::vector<uint8_t> image = pattern(9 * kPage + kPage / 2, 2);
    std::vector<std::string> records;
    const auto in_hole = [](uint32_t at) { return at / 37 == 1 || at / 37 == (3 * kPage + 37 * 2) / 37; };
    for (uint32_t at = 0; at < image.size(); at += 37) {
        const auto end = std::min<size_t>(at + 37, image.size());
        if (!in_hole(at)) {
            records.push_back(record(at, {image.begin() + at, image.begin() + end}));
        }
    }
    std::shuffle(records.begin(), records.end(), std::mt19937(5));
    std::string hex;
    for (const std::string& r : records) {
        hex += r;
    }
    EXPECT_EQ(std::string(records.size() + 1, '.'), board.send(hex + end_of_file()));

    std::vector<uint8_t> expected(kFlashSize, 0xFF);
    std::copy(old.begin(), old.end(), expected.begin());
    for (uint32_t at = 0; at < image.size(); ++at) {
        if (!in_hole(at)) {
            expected[at] = image[at];
        }
    }
    EXPECT_TRUE(expected == board.flash);
    const auto first_write =
        std::find_if(board.log.begin(), board.log.end(), [](const std::string& e) { return e.rfind("answer", 0) != 0; });
    ASSERT_NE(board.log.end(), first_write);
    EXPECT_EQ("erase 0", *first_write);
    ASSERT_GE(board.log.size(), 2u);
    EXPECT_EQ("write 0", board.log[board.log.size() - 2]);
    EXPECT_EQ("answer .", board.log.back()) << "the end-of-file record answered after the first page";
}

// In order, 16 bytes a record: each page is written right after the byte
// that completes it, before that record's answer; the last, partial page
// and then the first are written before the end-of-file record's answer.
TEST(Pages, EachPageWrittenWhenCompleteAndTheEndAnsweredLast)
{
    Board board;
    const std::vector<uint8_t> image = pattern(3 * kPage + 16, 3);
    std::string hex;
    for (uint32_t at = 0; at < image.size(); at += 16) {
        hex += record(at, {image.begin() + at, image.begin() + at + 16});
    }
    board.send(hex + end_of_file());
    std::vector<std::string> expected = {"erase 0"};
    for (uint32_t at = 0; at < image.size(); at += 16) {
        if ((at + 16) % kPage == 0 && at >= kPage) {
            expected.push_back("write " + std::to_string(at / kPage));
        }
        expected.push_back("answer .");
    }
    expected.push_back("write 3");
    expected.push_back("write 0");
    expected.push_back("answer .");
    EXPECT_EQ(expected, board.log);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), board.flash.begin()));
}

// Records at or across the boot section's start are refused whole, and the
// upload goes on; flash there is untouched. Such an upload is no whole
// program: its end-of-file record is refused too, the first page stays
// erased, and the upload has not ended.
TEST(Pages, BootSectionIsRefused)
{
    Board board;
    EXPECT_EQ("..EE.E", board.send(record(0x00, {0x0C, 0x94}) + record(0x100, {1, 2}) + record(kLimit, {9}) +
                                   record(kLimit - 2, {7, 7, 7, 7}) + record(0x102, {3}) + end_of_file()));
    EXPECT_FALSE(qv_loader_ended(&board.loader));
    EXPECT_EQ(0xFF, board.flash[0x00]) << "the first page was written";
    EXPECT_EQ(0xFF, board.flash[kLimit - 2]);
    EXPECT_EQ(0xFF, board.flash[kLimit]);
}

// A page that does not read back refuses the record that completed it (on
// its own line), and then the end-of-file record; a first page that does
// not read back refuses the end-of-file record. Either way the upload has
// not ended.
TEST(Pages, PageThatDoesNotReadBackIsAnsweredE)
{
    Board board;
    board.failing_page = 1;
    const std::vector<uint8_t> image = pattern(2 * kPage, 4);
    std::string hex;
    for (uint32_t at = 0; at < image.size(); at += 32) {
        hex += record(at, {image.begin() + at, image.begin() + at + 32});
    }
    EXPECT_EQ(".......EE", board.send(hex + end_of_file()));
    EXPECT_FALSE(qv_loader_ended(&board.loader));

    Board first_fails;
    first_fails.failing_page = 0;
    EXPECT_EQ("E", first_fails.send(record(0x10, {1})));
    first_fails.failing_page = 0xFFFFFFFFu;
    first_fails.begin();
    EXPECT_EQ(".", first_fails.send(record(0x10, {1})));
    first_fails.failing_page = 0;
    EXPECT_EQ("E", first_fails.send(end_of_file()));
    EXPECT_FALSE(qv_loader_ended(&first_fails.loader));
}

// An upload that stops before its end-of-file record leaves the first page
// erased (no application to start), whatever was there before.
TEST(Pages, UploadThatStopsLeavesTheFirstPageErased)
{
    Board board;
    const std::vector<uint8_t> old = pattern(4 * kPage, 5);
    std::copy(old.begin(), old.end(), board.flash.begin());
    EXPECT_EQ("..", board.send(record(0x00, {0x0C, 0x94}) + record(0x180, {1, 2, 3})));
    EXPECT_TRUE(std::all_of(board.flash.begin(), board.flash.begin() + kPage, [](uint8_t b) { return b == 0xFF; }));

    // The next upload begins anew and, ended, writes the first page back.
    board.begin();
    EXPECT_EQ("..", board.send(record(0x02, {0x55}) + end_of_file()));
    EXPECT_EQ(0x55, board.flash[2]);
    EXPECT_EQ(0xFF, board.flash[0]) << "the stopped upload's bytes are not kept";
}
