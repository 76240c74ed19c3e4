// quorvane.exe with a bootloader's loader through its COM port: the image
// flashed and read back from the command line, and by Ctrl-U inside the
// session, which goes on with what the application prints.

#include "bootloader_firmware.h"
#include "quorvane_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace std::chrono;
using bench::SimBoard;
using bench::TempDir;
using wine::PortLink;
using wine::Quorvane;

namespace {

const uint8_t kAtmega328p[3] = {0x1E, 0x95, 0x0F};

using fake::counting_bytes;
using fake::hex_of;

class LoaderTest : public ::testing::Test {
protected:
    SimBoard board;
    PortLink com1{1, board.port_path()};
    TempDir dir;
};

// Each stock loader through wine's COM port: its line settings (the STM32's
// even parity), its protocol and the read back, as on Linux.
TEST_F(LoaderTest, UploadOnlyFlashesVerifiesAndExitsWithItsStatus)
{
    const uint8_t kAtmega2560[3] = {0x1E, 0x98, 0x01};
    struct Kind {
        const char* loader;
        const char* mcu;
        std::function<std::unique_ptr<fake::Bootloader>()> board;
        uint32_t image_at;
    };
    const Kind kinds[] = {
        {"stk500v1", "atmega328p", [&] { return std::make_unique<fake::Stk500v1>(kAtmega328p); }, 0},
        {"stk500v2", "atmega2560", [&] { return std::make_unique<fake::Stk500v2>(kAtmega2560); }, 0},
        {"stm32", "", [] { return std::make_unique<fake::Stm32>(0x410, 128 * 1024, 1024); }, 0x08000000},
    };
    const std::vector<uint8_t> image = counting_bytes(8192);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.loader);
        dir.write("app.hex", hex_of(image, kind.image_at));
        std::unique_ptr<fake::Bootloader> bootloader = kind.board();
        board.run(std::make_shared<fake::BootloaderFirmware>(*bootloader));
        std::vector<std::string> arguments = {"COM1", "--loader", kind.loader, "-u", "app.hex"};
        if (*kind.mcu != '\0') {
            arguments.insert(arguments.end(), {"--mcu", kind.mcu});
        }
        Quorvane quorvane(dir, {.arguments = arguments, .console_is_terminal = false});
        EXPECT_EQ(quorvane.run().wait_exit(seconds(60)), 0) << quorvane.run().err();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), bootloader->flash.begin()));
        EXPECT_NE(quorvane.run().err().find("OK: 8192 bytes gravados e conferidos em "), std::string::npos)
            << quorvane.run().err();
        EXPECT_NE(quorvane.run().err().find("quorvane: conferindo 8192/8192 bytes 100% "), std::string::npos)
            << quorvane.run().err();
        board.run(nullptr);
    }

    // Another chip: refused, nothing written.
    fake::Stk500v1 other(kAtmega328p);
    board.run(std::make_shared<fake::BootloaderFirmware>(other));
    Quorvane refused(dir, {.arguments = {"COM1", "--loader", "stk500v1", "--mcu", "atmega2560", "-u", "app.hex"},
                           .console_is_terminal = false});
    EXPECT_EQ(refused.run().wait_exit(seconds(60)), 8) << refused.run().err();
    EXPECT_EQ(other.writes, 0);
    EXPECT_NE(refused.run().err().find("quorvane: chip errado: a placa tem atmega328p"), std::string::npos)
        << refused.run().err();
}

TEST_F(LoaderTest, CtrlUFlashesWithTheLoaderAndTheSessionGoesOn)
{
    fake::Stk500v1 bootloader(kAtmega328p);
    const std::vector<uint8_t> image = counting_bytes(2048);
    dir.write("app.hex", hex_of(image));
    board.run(std::make_shared<fake::BootloaderFirmware>(bootloader));
    Quorvane quorvane(dir, {.arguments = {"COM1", "b=9600", "--loader", "stk500v1", "--attach"},
                            .errors_on_console = true,
                            .output_on_console = true});
    ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout)) << quorvane.run().out();
    quorvane.run().type("\x15");
    ASSERT_TRUE(quorvane.wait_screen("Nome do arquivo=", wine::kStepTimeout)) << quorvane.screen();
    quorvane.run().type("app.hex\r");
    ASSERT_TRUE(quorvane.wait_screen("application: hello", seconds(60))) << quorvane.screen();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), bootloader.flash.begin()));
    quorvane.run().type("\x18");
    EXPECT_EQ(quorvane.run().wait_exit(wine::kStepTimeout), 0);
}

}  // namespace
