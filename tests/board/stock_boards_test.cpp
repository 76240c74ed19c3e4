// The emulated chips standing in for stock boards: DTR reaching RESET
// straight or through an Arduino's capacitor, MCUSR telling the cause, and
// Debian's bootloaders, unmodified, flashed and verified by avrdude as on
// the boards themselves.

#include "host_end.h"
#include "stock_board.h"

#include <gtest/gtest.h>

using namespace stock;
using std::chrono::milliseconds;

namespace {

// The modem recorder's line for one DTR change, as a host would write it.
void record_dtr(const TempDir& dir, bool raised)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::ofstream(dir.file("modem.record"), std::ios::app)
        << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << (raised ? " SET 2\n" : " CLR 2\n");
}

}  // namespace

// Power-on says PORF; then each wire resets the chip at its own edge of a
// DTR pulse, and the firmware hears EXTRF (it cleared PORF itself).
TEST(ResetWire, EachWireResetsAtItsEdgeWithTheExternalCause)
{
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* after_raising;
        const char* after_dropping;
    } cases[] = {
        {"straight", {}, "", "reset 0x02\r\n"},
        {"capacitor", {"--auto-reset"}, "reset 0x02\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunOptions options;
        options.argv = {AVRBOARD_PATH, "--modem-record", dir.file("modem.record")};
        options.argv.insert(options.argv.end(), c.arguments.begin(), c.arguments.end());
        options.argv.push_back(AVR_RESET_CAUSE_ELF);
        ProgramRun board(options);
        ASSERT_TRUE(board.wait_out("\n", seconds(5))) << board.err();
        HostEnd host(board.out().substr(0, board.out().find('\n')));
        EXPECT_EQ("reset 0x01\r\n", host.take_until("\n"));

        record_dtr(dir, true);
        EXPECT_EQ(c.after_raising, host.take_for(milliseconds(300)));
        record_dtr(dir, false);
        EXPECT_EQ(c.after_dropping, host.take_for(milliseconds(300)));
    }
}

class StockBootloader : public ::testing::TestWithParam<StockBoard> {};

// The image written and read back by avrdude; the application starts when
// avrdude leaves and tells the CRC it reads from flash; the flash holds the
// image and the bootloader, nothing else.
TEST_P(StockBootloader, AvrdudeFlashesAndVerifiesTheImage)
{
    const StockBoard& stock = GetParam();
    TempDir dir;
    const std::vector<uint8_t> image = make_image(stock);
    dir.write("image.hex", image_hex(image));
    PoweredBoard board(stock, dir);
    ASSERT_FALSE(board.port().empty()) << board.err();

    ProgramRun avrdude(host_program(dir, {AVRDUDE_PATH, "-c", stock.programmer, "-p", stock.mcu, "-P", board.port(),
                                          "-b", stock.rate, "-D", "-U", "flash:w:image.hex:i"}));
    ASSERT_EQ(0, avrdude.wait_exit(seconds(90))) << avrdude.err();
    EXPECT_NE(std::string::npos, avrdude.err().find(std::to_string(image.size()) + " bytes of flash verified"))
        << avrdude.err();

    HostEnd host(board.port());
    EXPECT_EQ(greeting(image), host.take_until("\n", milliseconds(5000)));

    const std::vector<uint8_t> flash = board.stop_and_read_flash();
    const std::vector<uint8_t> expected = flash_of(stock, image);
    EXPECT_TRUE(flash == expected) << first_difference(expected, flash);
    EXPECT_NE(0xFF, expected[stock.flash_size - stock.boot_size]) << "the bootloader is where its fuse starts it";
}

INSTANTIATE_TEST_SUITE_P(Debian, StockBootloader, ::testing::Values(kUno, kDuemilanove, kDiecimila, kMega),
                         [](const ::testing::TestParamInfo<StockBoard>& info) { return std::string(info.param.name); });

// A worn flash cell, as --stuck-bit makes one: avrdude's read-back finds the
// byte at its address.
TEST(StuckBit, AvrdudesVerifyFindsTheWornByte)
{
    TempDir dir;
    const std::vector<uint8_t> image = make_image(kUno);
    dir.write("image.hex", image_hex(image));
    size_t worn = 0x1234;
    while (image[worn] % 2 != 0) {
        ++worn;  // a byte whose bit 0 is written 0, so it comes back wrong
    }
    char address[16];
    std::snprintf(address, sizeof address, "0x%04zx", worn);
    char said[64];
    std::snprintf(said, sizeof said, "device 0x%02x != input 0x%02x at addr %s", image[worn] | 1, image[worn], address);
    PoweredBoard board(kUno, dir, {"--stuck-bit", address});
    ASSERT_FALSE(board.port().empty()) << board.err();
    ProgramRun avrdude(host_program(dir, {AVRDUDE_PATH, "-c", kUno.programmer, "-p", kUno.mcu, "-P", board.port(),
                                          "-b", kUno.rate, "-D", "-U", "flash:w:image.hex:i"}));
    EXPECT_NE(0, avrdude.wait_exit(seconds(60)));
    EXPECT_NE(std::string::npos, avrdude.err().find(said)) << avrdude.err();
    const std::vector<uint8_t> flash = board.stop_and_read_flash();
    ASSERT_EQ(kUno.flash_size, flash.size());
    EXPECT_EQ(image[worn] | 1, flash[worn]);
}
