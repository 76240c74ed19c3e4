// What the emulated AVR board makes of its images and fuses before the chip
// runs: Intel HEX files (read as the loaders read them) placed at their
// addresses, as a stock bootloader's file is written, refused with a reason
// when a programmer would refuse them; and the boot section each high fuse
// selects.

#include "boot_fuses.h"
#include "flash_images.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

using avrboard::BootStart;
using avrboard::FlashImages;
using bench::TempDir;

TEST(FlashImages, HexRecordsLandAtTheirAddresses)
{
    TempDir dir;
    // As the Mega's bootloader file starts: a segment base of 0x3000 puts
    // 0xE000 at 0x3E000; then a linear base of 1 puts 0x0010 at 0x10010.
    const std::string hex = dir.write("boot.hex",
                                      ":020000023000CC\r\n"
                                      ":04E000000D9489F101\r\n"
                                      ":020000040001F9\r\n"
                                      ":020010001122BB\r\n"
                                      ":00000001FF\r\n");
    FlashImages flash(0x40000);
    ASSERT_TRUE(flash.place_file(hex)) << flash.error();
    const std::vector<uint8_t>& bytes = flash.bytes();
    EXPECT_EQ((std::vector<uint8_t>{0x0D, 0x94, 0x89, 0xF1}),
              std::vector<uint8_t>(bytes.begin() + 0x3E000, bytes.begin() + 0x3E004));
    EXPECT_EQ(0x11, bytes[0x10010]);
    EXPECT_EQ(0x22, bytes[0x10011]);
    EXPECT_EQ(0xFF, bytes[0x1000F]) << "the rest stays erased";
    EXPECT_EQ(0xFF, bytes[0x3DFFF]);
}

TEST(FlashImages, RefusesWhatAProgrammerWould)
{
    const struct {
        const char* name;
        std::string hex;
        std::string error;  // a part of the reason given
    } cases[] = {
        {"bad checksum", ":0200000011223A\n:00000001FF\n", "a.hex: line 1: bad checksum"},
        {"count and data differ", ":03000000112233\n:00000001FF\n", "a.hex: line 1: its byte count says 3"},
        {"text line", "hello\n:00000001FF\n", "a.hex: line 1: not a record"},
        {"nothing to place", ":00000001FF\n", "a.hex: no data records"},
        // Debian's prebuilt optiboot for the ATmega328P has records at 0x8000.
        {"past the end", ":020000000102FB\n:04801000FF270994A9\n:00000001FF\n",
         "a.hex: bytes at 0x8010 past the flash's end (32768 bytes)"},
        {"written twice", ":0200100001AA43\n:010011005599\n:00000001FF\n", "a.hex: line 2: its bytes land on"},
        {"fine", ":0200100001AA43\n:00000001FF\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FlashImages flash(0x8000);
        const bool placed = flash.place_file(dir.write("a.hex", c.hex));
        if (c.error.empty()) {
            EXPECT_TRUE(placed) << flash.error();
        } else {
            EXPECT_FALSE(placed);
            EXPECT_NE(std::string::npos, flash.error().find(c.error)) << flash.error();
        }
    }
}

TEST(FlashImages, TwoImagesMayNotOverlap)
{
    TempDir dir;
    FlashImages flash(0x8000);
    ASSERT_TRUE(flash.place_file(dir.write("app.hex", ":0200100001AA43\n:00000001FF\n"))) << flash.error();
    EXPECT_FALSE(flash.place_file(dir.write("boot.hex", ":010011005599\n:00000001FF\n")));
    EXPECT_NE(std::string::npos, flash.error().find("0x11 is written twice")) << flash.error();
    EXPECT_FALSE(flash.place_file(dir.file("none.hex")));
    EXPECT_NE(std::string::npos, flash.error().find("can't read")) << flash.error();
}

TEST(BootFuses, TheFuseSelectsTheBootSection)
{
    using avrboard::FuseByte;
    constexpr FuseByte H = FuseByte::kHigh;
    constexpr FuseByte E = FuseByte::kExtended;
    const struct {
        const char* mcu;
        FuseByte fuse;
        unsigned value;
        unsigned boot_size;
        bool refused = false;
    } cases[] = {
        {"atmega328p", H, 0xDE, 512},    // Uno, optiboot
        {"atmega328p", H, 0xDA, 2048},   // Duemilanove, ATmegaBOOT
        {"atmega328p", H, 0xD8, 4096},
        {"atmega328p", H, 0xDC, 1024},
        {"atmega328p", H, 0xDF, 0},      // BOOTRST unprogrammed: resets start the application
        {"atmega2560", H, 0xD8, 8192},   // Mega 2560, stk500v2
        {"atmega2560", H, 0xDE, 1024},
        {"atmega168", E, 0xF8, 2048},    // Diecimila, ATmegaBOOT
        {"atmega168", E, 0xFE, 256},
        {"atmega168", H, 0xDD, 0, true},  // its BOOTSZ is in the extended fuse
        {"atmega328p", E, 0xF8, 0, true},
        {"attiny85", H, 0xDE, 0, true},   // no boot section
        {"atmega328p", H, 0x1DE, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mcu) + " " + std::to_string(c.value));
        const BootStart start = avrboard::boot_from_fuse(c.mcu, c.fuse, c.value);
        EXPECT_EQ(c.refused, !start.error.empty()) << start.error;
        EXPECT_EQ(c.boot_size, start.boot_size);
    }
}

TEST(BootFuses, ABootSectionInBytesIsOneTheChipHas)
{
    EXPECT_EQ(2048u, avrboard::boot_of_size("atmega328p", 2048).boot_size);
    EXPECT_EQ(8192u, avrboard::boot_of_size("atmega2560", 8192).boot_size);
    EXPECT_EQ(0u, avrboard::boot_of_size("atmega328p", 0).boot_size);
    const BootStart odd = avrboard::boot_of_size("atmega328p", 1536);
    EXPECT_EQ("the atmega328p's boot section is 512, 1024, 2048 or 4096 bytes, not 1536", odd.error);
    EXPECT_EQ(256u, avrboard::boot_of_size("attiny85", 256).boot_size) << "unknown chips: the board checks it";
}
