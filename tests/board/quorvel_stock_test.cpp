// quorvel's loaders on the emulated stock boards, Debian's bootloaders
// unmodified in their boot sections: each board flashed and verified with
// its image (the Mega's across 64 and 128 KiB), the application's first words
// shown by the session after it starts, a wrong chip refused with nothing
// written, and an upload killed half-way followed by a good one.

#include "host_end.h"
#include "stock_board.h"

#include <gtest/gtest.h>

using namespace stock;

namespace {

struct Flashing {
    StockBoard board;
    std::vector<std::string> loader;  // quorvel's words for its bootloader
};

void PrintTo(const Flashing& flashing, std::ostream* out) { *out << flashing.board.name; }

const Flashing kFlashings[] = {
    {kUno, {"--loader", "stk500v1", "--mcu", "atmega328p"}},
    {kDuemilanove, {"--loader", "stk500v1", "--loader-baud", "57600", "--boot-size", "2048", "--mcu", "atmega328p"}},
    {kMega, {"--loader", "stk500v2", "--mcu", "atmega2560"}},
};

std::vector<std::string> quorvel(const std::string& port, const std::vector<std::string>& words)
{
    std::vector<std::string> argv = {QUORVEL_PATH, port, "-q"};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

class QuorvelOnStockBoard : public ::testing::TestWithParam<Flashing> {};

// The loader flashes and reads back, leaves the bootloader, and the session's
// script sees the application tell the CRC of the flash it runs from.
TEST_P(QuorvelOnStockBoard, FlashesVerifiesAndTheApplicationSpeaks)
{
    const Flashing& flashing = GetParam();
    TempDir dir;
    const std::vector<uint8_t> image = make_image(flashing.board);
    dir.write("image.hex", image_hex(image));
    PoweredBoard board(flashing.board, dir);
    ASSERT_FALSE(board.port().empty()) << board.err();

    std::vector<std::string> words = flashing.loader;
    const std::string crc = greeting(image).substr(0, greeting(image).size() - 2);
    words.insert(words.end(), {"image.hex", "--expect", crc});
    RunOptions options = host_program(dir, quorvel(board.port(), words));
    options.console_is_terminal = false;
    ProgramRun run(options);
    ASSERT_EQ(0, run.wait_exit(seconds(120))) << run.err();
    EXPECT_NE(std::string::npos,
              run.err().find("OK: " + std::to_string(image.size()) + " bytes written and verified in "))
        << run.err();
    EXPECT_NE(std::string::npos, run.out().find(crc)) << run.out();

    const std::vector<uint8_t> flash = board.stop_and_read_flash();
    const std::vector<uint8_t> expected = flash_of(flashing.board, image);
    EXPECT_TRUE(flash == expected) << first_difference(expected, flash);
}

INSTANTIATE_TEST_SUITE_P(Debian, QuorvelOnStockBoard, ::testing::ValuesIn(kFlashings),
                         [](const ::testing::TestParamInfo<Flashing>& info) {
                             return std::string(info.param.board.name);
                         });

TEST(QuorvelOnStockBoards, AnImageForAnotherChipIsRefusedWithNothingWritten)
{
    TempDir dir;
    const std::vector<uint8_t> image = make_image(kUno);
    dir.write("image.hex", image_hex(image));
    PoweredBoard board(kUno, dir);
    ASSERT_FALSE(board.port().empty()) << board.err();
    RunOptions options = host_program(dir, quorvel(board.port(), {"--loader", "stk500v1", "--mcu", "atmega168",
                                                                   "-u", "image.hex"}));
    options.console_is_terminal = false;
    ProgramRun run(options);
    ASSERT_EQ(8, run.wait_exit(seconds(30))) << run.err();
    EXPECT_NE(std::string::npos, run.err().find("quorvel: wrong chip: the board has atmega328p (signature 1e 95 0f), "
                                                "the image is for atmega168: nothing written"))
        << run.err();
    const std::vector<uint8_t> flash = board.stop_and_read_flash();
    const std::vector<uint8_t> blank = flash_of(kUno, {});
    EXPECT_TRUE(flash == blank) << first_difference(blank, flash);
}

// An upload cut off half-way leaves the bootloader where the next reset
// finds it: the next upload writes and verifies the whole image.
TEST(QuorvelOnStockBoards, AnUploadKilledHalfWayIsFollowedByAGoodOne)
{
    TempDir dir;
    const std::vector<uint8_t> image = make_image(kUno);
    dir.write("image.hex", image_hex(image));
    PoweredBoard board(kUno, dir);
    ASSERT_FALSE(board.port().empty()) << board.err();
    const std::vector<std::string> words = {"--loader", "stk500v1", "--mcu", "atmega328p", "-u", "image.hex"};
    {
        RunOptions options = host_program(dir, quorvel(board.port(), words));
        options.console_is_terminal = false;
        ProgramRun cut(options);
        ASSERT_TRUE(cut.wait_err("the image's 30720 bytes", seconds(20))) << cut.err();
        std::this_thread::sleep_for(milliseconds(700));
        kill(cut.pid(), SIGKILL);
        cut.wait_exit(seconds(5));
    }
    RunOptions options = host_program(dir, quorvel(board.port(), words));
    options.console_is_terminal = false;
    ProgramRun run(options);
    ASSERT_EQ(0, run.wait_exit(seconds(60))) << run.err();
    const std::vector<uint8_t> flash = board.stop_and_read_flash();
    const std::vector<uint8_t> expected = flash_of(kUno, image);
    EXPECT_TRUE(flash == expected) << first_difference(expected, flash);
}

// A flash cell whose bit no longer programs: the read-back names its address
// and both bytes, and the status says the verify failed.
TEST(QuorvelOnStockBoards, AStuckFlashBitIsFoundByTheReadBackWithItsAddress)
{
    TempDir dir;
    std::vector<uint8_t> image = make_image(kUno);
    image[0x1234] &= 0xFE;  // bit 0 written as 0, which the worn cell can't hold
    dir.write("image.hex", image_hex(image));
    PoweredBoard board(kUno, dir, {"--stuck-bit", "0x1234"});
    ASSERT_FALSE(board.port().empty()) << board.err();
    RunOptions options = host_program(dir, quorvel(board.port(), {"--loader", "stk500v1", "--mcu", "atmega328p",
                                                                   "-u", "image.hex"}));
    options.console_is_terminal = false;
    ProgramRun run(options);
    ASSERT_EQ(9, run.wait_exit(seconds(60))) << run.err();
    char said[80];
    std::snprintf(said, sizeof said, "quorvel: verify failed at 0x1234: wrote 0x%02X, read 0x%02X", image[0x1234],
                  image[0x1234] | 1);
    EXPECT_NE(std::string::npos, run.err().find(said)) << run.err();
}

}  // namespace
