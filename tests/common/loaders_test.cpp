// The stock bootloaders' loaders in-process, against small bootloaders that
// answer as the protocols' descriptions say: what lands in the flash, what
// is said, how each ending is told, and that nothing is written before the
// chip and the image have been checked.

#include "fake_bootloaders.h"
#include "loaders/bootloader.h"
#include "loaders/chips.h"
#include "terminal/line_steps.h"
#include "loaders/flash_image.h"
#include "loaders/loaders.h"
#include "quorvel_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const uint8_t kAtmega328p[3] = {0x1E, 0x95, 0x0F};
const uint8_t kAtmega2560[3] = {0x1E, 0x98, 0x01};
const uint8_t kAtmega168[3] = {0x1E, 0x94, 0x06};

class Said : public LoaderReport {
public:
    void say(const std::string& line) override { lines.push_back(line); }
    void progress(const std::string& line, bool last) override
    {
        if (last) {
            finished_phases.push_back(line);
        }
    }
    std::string all() const
    {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        return text;
    }
    std::vector<std::string> lines;
    std::vector<std::string> finished_phases;
};

// Bytes from `from`, each a function of its address (no page repeats another).
FlashImage counting_image(uint32_t from, size_t count)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t address = from + static_cast<uint32_t>(i);
        bytes.push_back(static_cast<uint8_t>(address * 7 + (address >> 8) * 13));
    }
    FlashImage image;
    image.add(from, bytes.data(), bytes.size());
    return image;
}

bool flash_holds(const fake::Bootloader& board, const FlashImage& image)
{
    for (const ImageSegment& segment : image.segments()) {
        for (size_t i = 0; i < segment.bytes.size(); ++i) {
            if (board.flash.at(segment.address - board.base + i) != segment.bytes[i]) {
                return false;
            }
        }
    }
    return true;
}

bool flash_untouched(const fake::Bootloader& board, uint8_t blank)
{
    for (uint8_t byte : board.flash) {
        if (byte != blank) {
            return false;
        }
    }
    return true;
}

// One loader and a bootloader of its kind.
struct Kind {
    const char* loader;
    std::function<std::unique_ptr<fake::Bootloader>()> board;
    uint32_t image_at;    // where its test image goes
    size_t image_bytes;
    uint8_t blank;        // what its flash holds before a write
};

const Kind kKinds[] = {
    {"stk500v1", [] { return std::make_unique<fake::Stk500v1>(kAtmega328p); }, 0, 30 * 1024, 0xFF},
    {"stk500v2", [] { return std::make_unique<fake::Stk500v2>(kAtmega2560); }, 0, 130 * 1024, 0xFF},
    {"stm32", [] { return std::make_unique<fake::Stm32>(0x410, 128 * 1024, 1024); }, 0x08000000, 20 * 1024 + 100,
     0x00},
};

struct Flashed {
    UploadOutcome outcome;
    Said said;
};

Flashed flash_with(const char* loader, fake::Bootloader& board, const FlashImage& image, LoaderJob job = {})
{
    fake::BootloaderLink link(board);
    std::unique_ptr<Bootloader> bootloader = loader_named(loader)->make(link);
    job.loader_name = loader;
    job.rate = 115200;
    Flashed run{};
    run.outcome = flash_image(*bootloader, image, job, link, run.said, quorvel_rules().loader_words);
    return run;
}

class EachLoader : public ::testing::TestWithParam<Kind> {};

TEST_P(EachLoader, WritesReadsBackAndStartsTheApplication)
{
    const Kind& kind = GetParam();
    auto board = kind.board();
    const FlashImage image = counting_image(kind.image_at, kind.image_bytes);
    const Flashed run = flash_with(kind.loader, *board, image);
    EXPECT_EQ(run.outcome, UploadOutcome::kAccepted) << run.said.all();
    EXPECT_TRUE(flash_holds(*board, image));
    EXPECT_TRUE(board->left);
    ASSERT_EQ(run.said.finished_phases.size(), 2U);
    EXPECT_NE(run.said.finished_phases[0].find("writing"), std::string::npos);
    EXPECT_NE(run.said.finished_phases[1].find("verifying"), std::string::npos);
    EXPECT_NE(run.said.finished_phases[1].find("100%"), std::string::npos);
    EXPECT_EQ(run.said.lines.back().rfind("OK: ", 0), 0U) << run.said.all();
}

TEST_P(EachLoader, ABootloaderOutOfResetLateIsWaitedFor)
{
    const Kind& kind = GetParam();
    auto board = kind.board();
    board->deaf_syncs = 3;
    const FlashImage image = counting_image(kind.image_at, 512);
    EXPECT_EQ(flash_with(kind.loader, *board, image).outcome, UploadOutcome::kAccepted);
    EXPECT_TRUE(flash_holds(*board, image));
}

TEST_P(EachLoader, ASilentBoardEndsInNoSyncAfterItsTries)
{
    const Kind& kind = GetParam();
    auto board = kind.board();
    board->silent = true;
    fake::BootloaderLink link(*board);
    std::unique_ptr<Bootloader> bootloader = loader_named(kind.loader)->make(link);
    Said said;
    const LoaderJob job{kind.loader, 115200, nullptr, -1};
    EXPECT_EQ(flash_image(*bootloader, counting_image(kind.image_at, 64), job, link, said, quorvel_rules().loader_words),
              UploadOutcome::kNoSync);
    // Bounded: the tries and their waits, then the status (at most 3 s of waiting).
    EXPECT_GT(link.now(), 0);
    EXPECT_LE(link.now(), 3000);
    EXPECT_NE(said.all().find("no sync: the bootloader did not answer " + std::to_string(bootloader->sync_tries()) +
                              " tries"),
              std::string::npos)
        << said.all();
}

TEST_P(EachLoader, AFlippedByteIsFoundWithItsAddress)
{
    const Kind& kind = GetParam();
    auto board = kind.board();
    board->flip_at = static_cast<long>(kind.image_at) + 0x123;
    const Flashed run = flash_with(kind.loader, *board, counting_image(kind.image_at, 1024));
    EXPECT_EQ(run.outcome, UploadOutcome::kVerifyMismatch);
    char address[16];
    std::snprintf(address, sizeof address, "0x%04X", kind.image_at + 0x123);
    EXPECT_NE(run.said.all().find(std::string("verify failed at ") + address), std::string::npos) << run.said.all();
    EXPECT_TRUE(board->left) << "a failed verify still lets the bootloader go";
}

TEST_P(EachLoader, ARefusedWriteAndSilenceHalfWayAreTold)
{
    const Kind& kind = GetParam();
    {
        auto board = kind.board();
        board->refuse_writes = true;
        const Flashed run = flash_with(kind.loader, *board, counting_image(kind.image_at, 600));
        EXPECT_EQ(run.outcome, UploadOutcome::kRefusedLines) << run.said.all();
        EXPECT_NE(run.said.all().find("refused the write at"), std::string::npos);
    }
    {
        auto board = kind.board();
        board->writes_before_silence = 2;
        const Flashed run = flash_with(kind.loader, *board, counting_image(kind.image_at, 2048));
        EXPECT_EQ(run.outcome, UploadOutcome::kNoAnswer) << run.said.all();
        EXPECT_NE(run.said.all().find("fell silent at"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Loaders, EachLoader, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.loader); });

// Refusals before anything is written: the chip asked for, the chip's end,
// the bootloader's section.
TEST(LoaderRefusals, NothingIsWrittenWhenTheChipOrTheImageIsWrong)
{
    struct Case {
        const char* name;
        const char* loader;
        std::function<std::unique_ptr<fake::Bootloader>()> board;
        FlashImage image;
        LoaderJob job;
        UploadOutcome outcome;
        const char* said;
        uint8_t blank;
    } cases[] = {
        {"another chip asked", "stk500v1", [] { return std::make_unique<fake::Stk500v1>(kAtmega168, 16384); },
         counting_image(0, 256), {nullptr, 0, chip_named("atmega328p"), -1}, UploadOutcome::kWrongChip,
         "wrong chip: the board has atmega168 (signature 1e 94 06), the image is for atmega328p", 0xFF},
        {"an unknown signature", "stk500v1",
         [] {
             const uint8_t unknown[3] = {0x1E, 0x55, 0xAA};
             return std::make_unique<fake::Stk500v1>(unknown);
         },
         counting_image(0, 256), {}, UploadOutcome::kWrongChip, "unknown chip 1e 55 aa: name it with --mcu", 0xFF},
        {"past the flash", "stk500v1", [] { return std::make_unique<fake::Stk500v1>(kAtmega328p); },
         counting_image(0x7F00, 0x200), {}, UploadOutcome::kImageRefused,
         "the image ends at 0x8100, past the end of atmega328p's flash at 0x8000", 0xFF},
        {"over optiboot", "stk500v1", [] { return std::make_unique<fake::Stk500v1>(kAtmega328p); },
         counting_image(0, 0x7E01), {}, UploadOutcome::kImageRefused,
         "the image ends at 0x7E01, over the bootloader from 0x7E00 (512 bytes", 0xFF},
        {"over a 2 KiB bootloader", "stk500v1", [] { return std::make_unique<fake::Stk500v1>(kAtmega328p); },
         counting_image(0, 0x7900), {nullptr, 0, nullptr, 2048}, UploadOutcome::kImageRefused,
         "over the bootloader from 0x7800 (2048 bytes", 0xFF},
        {"over the Mega's bootloader", "stk500v2", [] { return std::make_unique<fake::Stk500v2>(kAtmega2560); },
         counting_image(0x3E000, 0x10), {}, UploadOutcome::kImageRefused,
         "the image ends at 0x3E010, over the bootloader from 0x3E000 (8192 bytes", 0xFF},
        {"below an STM32's flash", "stm32", [] { return std::make_unique<fake::Stm32>(0x410, 128 * 1024, 1024); },
         counting_image(0, 256), {}, UploadOutcome::kImageRefused,
         "the image starts at 0x0000, below stm32f103's flash at 0x8000000", 0x00},
        {"past an STM32's flash", "stm32", [] { return std::make_unique<fake::Stm32>(0x410, 128 * 1024, 1024); },
         counting_image(0x0801FF00, 0x200), {}, UploadOutcome::kImageRefused,
         "past the end of stm32f103's flash at 0x8020000", 0x00},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = c.board();
        const Flashed run = flash_with(c.loader, *board, c.image, c.job);
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_NE(run.said.all().find(c.said), std::string::npos) << run.said.all();
        EXPECT_TRUE(flash_untouched(*board, c.blank));
        EXPECT_EQ(board->writes, 0);
    }
}

// The sync waits only where a late answer may still come: after a try that
// went unanswered, never after the first.
TEST(Stk500v1, SyncWaitsOnlyAfterATryThatWentUnanswered)
{
    const FlashImage image = counting_image(0, 1024);
    const struct {
        const char* name;
        int late_syncs;
        bool waits;
    } cases[] = {
        {"the first try answered", 0, false},
        {"the first try's answer comes with the second's", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Stk500v1 board(kAtmega328p);
        board.late_syncs = c.late_syncs;
        fake::BootloaderLink link(board);
        std::unique_ptr<Bootloader> bootloader = loader_named("stk500v1")->make(link);
        Said said;
        const LoaderJob job{"stk500v1", 115200, chip_named("atmega328p"), -1};
        EXPECT_EQ(flash_image(*bootloader, image, job, link, said, quorvel_rules().loader_words),
                  UploadOutcome::kAccepted)
            << said.all();
        EXPECT_TRUE(flash_holds(board, image));
        EXPECT_EQ(link.now() > 0, c.waits) << link.now() << " ms waited";
    }
}

TEST(Stk500v2, AddressesPast64KiBAreExtended)
{
    fake::Stk500v2 board(kAtmega2560);
    const FlashImage image = counting_image(0xFF00, 0x300);  // across 64 KiB
    EXPECT_EQ(flash_with("stk500v2", board, image).outcome, UploadOutcome::kAccepted);
    EXPECT_TRUE(flash_holds(board, image));
    EXPECT_TRUE(board.extended_seen);
}

// The bootloader's address moves on with each page, so it is loaded once
// for each run of pages that follow each other, in each phase.
TEST(Stk500v2, AnAddressIsLoadedOnlyWhereAPageDoesNotFollowTheLast)
{
    FlashImage gapped = counting_image(0x0000, 0x200);
    const std::vector<uint8_t> later(0x100, 0x5A);
    gapped.add(0x1000, later.data(), later.size());
    const struct {
        const char* name;
        FlashImage image;
        int loads;
    } cases[] = {
        {"pages that follow each other, across 64 KiB", counting_image(0xFF00, 0x300), 2},
        {"two runs with a gap between", gapped, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Stk500v2 board(kAtmega2560);
        const Flashed run = flash_with("stk500v2", board, c.image);
        EXPECT_EQ(run.outcome, UploadOutcome::kAccepted) << run.said.all();
        EXPECT_TRUE(flash_holds(board, c.image));
        EXPECT_EQ(board.addresses_loaded, c.loads);
    }
}

TEST(Stm32, OnlyThePagesTheImageCoversAreErased)
{
    for (const bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "extended erase" : "erase");
        fake::Stm32 board(0x410, 128 * 1024, 1024, extended);
        FlashImage image = counting_image(0x08000400, 100);      // page 1
        const FlashImage far = counting_image(0x08002FF0, 0x20); // pages 11 and 12
        image.add(far.first_address(), far.segments()[0].bytes.data(), far.segments()[0].bytes.size());
        const Flashed run = flash_with("stm32", board, image);
        EXPECT_EQ(run.outcome, UploadOutcome::kAccepted) << run.said.all();
        EXPECT_EQ(board.erased_pages, (std::set<uint32_t>{1, 11, 12}));
        EXPECT_TRUE(flash_holds(board, image));
        EXPECT_EQ(board.went_to, 0x08000000U);
    }
}

TEST(Stm32, ABootloaderAlreadyInSyncAnswersNackAndGoesOn)
{
    fake::Stm32 board(0x410, 128 * 1024, 1024);
    std::deque<uint8_t> ignored;
    const uint8_t autobaud = 0x7F;
    board.take(&autobaud, 1, ignored);  // an earlier run's sync
    const FlashImage image = counting_image(0x08000000, 300);
    EXPECT_EQ(flash_with("stm32", board, image).outcome, UploadOutcome::kAccepted);
    EXPECT_TRUE(flash_holds(board, image));
}

// The images' files.
TEST(IntelHex, RecordsWithTheirAddressesAndTheErrorsThatRefuseAFile)
{
    struct Case {
        const char* name;
        const char* text;
        bool read;
        const char* error;
        uint32_t first;
        uint32_t end;
    } cases[] = {
        {"data", ":0400100001020304E2\n:00000001FF\n", true, "", 0x10, 0x14},
        {"CR LF and the end record's lines after it ignored", ":0400100001020304E2\r\n:00000001FF\r\nrubbish\n", true,
         "", 0x10, 0x14},
        {"extended linear address", ":020000040001F9\n:0400100001020304E2\n:00000001FF\n", true, "", 0x10010,
         0x10014},
        {"extended segment address", ":020000021000EC\n:0400100001020304E2\n", true, "", 0x10010, 0x10014},
        {"a record running past 64 KiB runs on", ":04FFFE0001020304F5\n", true, "", 0xFFFE, 0x10002},
        {"bad checksum", ":0400100001020304E3\n", false, "line 1: bad checksum", 0, 0},
        {"count against length", ":02000000AABB\n", false, "line 1: its byte count says 2 data bytes, it holds 1", 0, 0},
        {"not hex", ":04001000010203G4E2\n", false, "line 1: not a record", 0, 0},
        {"no colon", "\n0400100001020304E2\n", false, "line 2: not a record (no ':' at its start)", 0, 0},
        {"overlap", ":0400100001020304E2\n:020012000506E1\n", false, "line 2: its bytes land on bytes", 0, 0},
        {"unknown type", ":00000007F9\n", false, "line 1: unknown record type 7", 0, 0},
        {"nothing to write", ":00000001FF\n", false, "no data records", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlashImage image;
        std::string error;
        EXPECT_EQ(read_intel_hex(c.text, image, error), c.read);
        EXPECT_EQ(error.rfind(c.error, 0), 0U) << error;
        if (c.read) {
            EXPECT_EQ(image.first_address(), c.first);
            EXPECT_EQ(image.end_address(), c.end);
        }
    }
}

TEST(FlashImage, BlocksAreAlignedAndFilledWhereTheImageHasGaps)
{
    FlashImage image;
    const uint8_t low[] = {1, 2, 3};
    const uint8_t high[] = {9};
    ASSERT_TRUE(image.add(0x7E, low, 3));    // across the first block's end
    ASSERT_TRUE(image.add(0x200, high, 1));
    EXPECT_FALSE(image.add(0x7F, high, 1));  // on a byte already there
    const std::vector<FlashImage::Block> blocks = image.blocks(0, 128);
    ASSERT_EQ(blocks.size(), 3U);
    EXPECT_EQ(blocks[0].address, 0x00U);
    EXPECT_EQ(blocks[0].bytes[0x7D], 0xFF);
    EXPECT_EQ(blocks[0].bytes[0x7E], 1);
    EXPECT_EQ(blocks[1].address, 0x80U);
    EXPECT_EQ(blocks[1].bytes[0], 3);
    EXPECT_EQ(blocks[1].bytes[1], 0xFF);
    EXPECT_EQ(blocks[2].address, 0x200U);

    FlashImage binary;
    std::string error;
    EXPECT_TRUE(read_binary_image(std::string("\x01\x02", 2), 0x08000000, binary, error));
    EXPECT_EQ(binary.first_address(), 0x08000000U);
    EXPECT_FALSE(read_binary_image("", 0, binary, error));
    EXPECT_FALSE(read_binary_image("ab", 0xFFFFFFFF, binary, error));
}

// Each loader's own entry is steps the --reset parser reads.
TEST(EntrySteps, EachLoadersEntryAndLeaveAreSteps)
{
    for (const LoaderKind& kind : loader_kinds()) {
        if (kind.make == nullptr) {
            continue;
        }
        SCOPED_TRACE(kind.name);
        LineSteps steps;
        EXPECT_EQ(parse_line_steps(kind.entry, steps), "");
        EXPECT_FALSE(steps.empty());
        if (*kind.leave != '\0') {
            EXPECT_EQ(parse_line_steps(kind.leave, steps), "");
        }
    }
}

TEST(Addresses, HexAndDecimalWithinThirtyTwoBits)
{
    uint32_t address = 0;
    EXPECT_TRUE(parse_address("0x08000000", address));
    EXPECT_EQ(address, 0x08000000U);
    EXPECT_TRUE(parse_address("4096", address));
    EXPECT_EQ(address, 4096U);
    for (const char* wrong : {"", "0x", "0x100000000", "4294967296", "12a", "-1"}) {
        EXPECT_FALSE(parse_address(wrong, address)) << wrong;
    }
}

}  // namespace
