// quorvane.exe under wine flashing the emulated Uno through its COM port:
// Debian's optiboot in the boot section, the auto-reset capacitor on DTR,
// the image written and read back, and the application's first words
// met by the session's expect.

#include "quorvane_run.h"
#include "stock_board.h"

#include <gtest/gtest.h>

using namespace std::chrono;
using wine::PortLink;
using wine::Quorvane;

TEST(StockUno, QuorvaneFlashesTheUnoAndTheApplicationSpeaks)
{
    bench::TempDir dir;
    const std::vector<uint8_t> image = stock::make_image(stock::kUno);
    dir.write("image.hex", stock::image_hex(image));
    stock::PoweredBoard board(stock::kUno, dir, {}, "modem-record");
    ASSERT_FALSE(board.port().empty()) << board.err();
    PortLink com1(1, board.port());

    const std::string greeting = stock::greeting(image).substr(0, stock::greeting(image).size() - 2);
    Quorvane quorvane(dir, {.arguments = {"COM1", "--loader", "stk500v1", "--mcu", "atmega328p", "image.hex",
                                          "--expect", greeting},
                            .console_is_terminal = false});
    ASSERT_EQ(0, quorvane.run().wait_exit(seconds(90))) << quorvane.run().err();
    EXPECT_NE(std::string::npos, quorvane.run().err().find("OK: 30720 bytes gravados e conferidos em "))
        << quorvane.run().err();

    const std::vector<uint8_t> flash = board.stop_and_read_flash();
    const std::vector<uint8_t> expected = stock::flash_of(stock::kUno, image);
    EXPECT_TRUE(flash == expected) << stock::first_difference(expected, flash);
}
