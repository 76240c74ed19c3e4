// quorvel whole with a bootloader's loader, on a pty whose far end answers
// as a stock bootloader does: the image lands in its flash and is read back,
// the board is entered by the loader's own steps (no start-up pulse), each
// ending has its status and message, a bad image touches nothing, and after
// the flash the terminal runs at its own rate and shows the application.

#include "bootloader_firmware.h"
#include "quorvel_session.h"

#include <gtest/gtest.h>
#include <termios.h>

using namespace bench;

namespace {

const uint8_t kAtmega328p[3] = {0x1E, 0x95, 0x0F};

using fake::counting_bytes;
using fake::hex_of;

class LoaderRun : public QuorvelSession {
protected:
    int flash(fake::Bootloader& bootloader, const std::vector<std::string>& arguments,
              milliseconds timeout = milliseconds(20000))
    {
        board.run(std::make_shared<fake::BootloaderFirmware>(bootloader));
        std::vector<std::string> argv = {board.port_path(), "-u"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_piped(argv, timeout);
    }
};

TEST_F(LoaderRun, Stk500v1FlashesVerifiesAndSaysSoOnceInAPipe)
{
    fake::Stk500v1 bootloader(kAtmega328p);
    const std::vector<uint8_t> image = counting_bytes(30 * 1024);
    dir.write("app.hex", hex_of(image));
    ASSERT_EQ(flash(bootloader, {"--loader", "stk500v1", "--mcu", "atmega328p", "app.hex"}), 0) << piped->err();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), bootloader.flash.begin()));
    EXPECT_TRUE(bootloader.left);
    const std::string err = piped->err();
    EXPECT_NE(err.find("quorvel: stk500v1 at 115200 baud: waiting for the bootloader\n"), std::string::npos) << err;
    EXPECT_NE(err.find("quorvel: atmega328p (1e 95 0f): the image's 30720 bytes, 0x0000 to 0x77FF\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("OK: 30720 bytes written and verified in "), std::string::npos) << err;
    // In a pipe each phase is one line, not a line redrawn.
    EXPECT_EQ(err.find('\r'), std::string::npos);
    EXPECT_NE(err.find("quorvel: writing 30720/30720 bytes 100% "), std::string::npos) << err;
    EXPECT_NE(err.find("quorvel: verifying 30720/30720 bytes 100% "), std::string::npos) << err;
    // The loader's entry, not the start-up pulse: DTR asserted briefly once after the open's drop.
    const std::vector<ModemEvent> dtr = dtr_events();
    ASSERT_GE(dtr.size(), 3U);
    EXPECT_TRUE(dtr[dtr.size() - 2].set);
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(dtr.back().when - dtr[dtr.size() - 2].when).count(), 100);
}

TEST_F(LoaderRun, Stm32TakesARawBinaryAtItsAddressOver8E1)
{
    fake::Stm32 bootloader(0x410, 128 * 1024, 1024);
    const std::vector<uint8_t> image = counting_bytes(5000);
    dir.write("app.bin", std::string(image.begin(), image.end()));
    ASSERT_EQ(flash(bootloader, {"--loader", "stm32", "--bin", "app.bin", "--address", "0x08000000"}), 0)
        << piped->err();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), bootloader.flash.begin()));
    EXPECT_EQ(bootloader.erased_pages, (std::set<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(bootloader.went_to, 0x08000000U);
}

// Each ending with its status and its words; a bad image sends nothing at all.
TEST_F(LoaderRun, EachEndingHasItsStatus)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void(fake::Bootloader&)> fault;
        int status;
        const char* said;
        bool nothing_sent;
    } cases[] = {
        {"no sync", {"--loader", "stk500v1", "app.hex"}, [](fake::Bootloader& b) { b.silent = true; }, 7,
         "quorvel: no sync: the bootloader did not answer 10 tries in ", false},
        {"wrong chip", {"--loader", "stk500v1", "--mcu", "atmega168", "app.hex"}, nullptr, 8,
         "quorvel: wrong chip: the board has atmega328p (signature 1e 95 0f), the image is for atmega168: "
         "nothing written",
         false},
        {"a flipped byte", {"--loader", "stk500v1", "app.hex"}, [](fake::Bootloader& b) { b.flip_at = 0x101; }, 9,
         "quorvel: verify failed at 0x0101: wrote 0x", false},
        {"over optiboot", {"--loader", "stk500v1", "big.hex"}, nullptr, 10,
         "quorvel: the image ends at 0x7E10, over the bootloader from 0x7E00 (512 bytes, --boot-size): "
         "nothing written",
         false},
        {"a bad checksum", {"--loader", "stk500v1", "bad.hex"}, nullptr, 2,
         "quorvel: bad.hex: line 2: bad checksum: nothing written", true},
        {"a binary without an address", {"--loader", "stk500v1", "--bin", "app.bin"}, nullptr, 2,
         "quorvel: app.bin: a raw binary needs its address: --address ADDR", true},
        {"a binary for the line loader", {"--bin", "app.bin", "--address", "0"}, nullptr, 2,
         "quorvel: app.bin: a raw binary needs a bootloader's loader", true},
    };
    const std::string good = hex_of(counting_bytes(1024));
    dir.write("app.hex", good);
    dir.write("big.hex", hex_of(counting_bytes(0x7E10)));
    std::string bad = good;
    bad[bad.find('\n') + 20] ^= 1;  // a data digit of the second record
    dir.write("bad.hex", bad);
    dir.write("app.bin", "\x0C\x94\x34\x00");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Stk500v1 bootloader(kAtmega328p);
        if (c.fault) {
            c.fault(bootloader);
        }
        board.clear_received();
        EXPECT_EQ(flash(bootloader, c.arguments), c.status) << piped->err();
        EXPECT_NE(piped->err().find(c.said), std::string::npos) << piped->err();
        if (c.status != 9) {
            EXPECT_EQ(bootloader.writes, 0) << "nothing is written before the chip and the image are checked";
        }
        if (c.nothing_sent) {
            EXPECT_EQ(board.received(), "");
        }
    }
}

// In the session the loader runs at its rate and the terminal gets its own
// back, showing what the application prints once it starts.
TEST_F(LoaderRun, TheTerminalResumesAtItsRateWithTheApplication)
{
    fake::Stk500v1 bootloader(kAtmega328p);
    dir.write("app.hex", hex_of(counting_bytes(2048)));
    board.run(std::make_shared<fake::BootloaderFirmware>(bootloader));
    start({"b=9600", "--loader", "stk500v1", "app.hex"});
    ASSERT_TRUE(run->wait_console("application: hello", seconds(20))) << run->err() << run->console();
    EXPECT_TRUE(run->wait_err("OK: 2048 bytes written and verified", seconds(2))) << run->err();
    const struct termios line = board.line_settings();
    EXPECT_EQ(cfgetospeed(&line), B9600);
    EXPECT_EQ(quit(), 0);
}

// The command key's upload inside a session: the profile's loader, the
// rate switched and back, and the session going on with the application.
TEST_F(LoaderRun, TheCommandKeysUploadUsesTheProfilesLoader)
{
    fake::Stk500v1 bootloader(kAtmega328p);
    const std::vector<uint8_t> image = counting_bytes(4096);
    dir.write("app.hex", hex_of(image));
    dir.write("config", "[uno]\nloader = stk500v1\nmcu = atmega328p\nbaud = 9600\n");
    board.run(std::make_shared<fake::BootloaderFirmware>(bootloader));
    start_attached({"--config", dir.file("config"), "uno", "--command-key", "C-t"});
    ASSERT_TRUE(run->wait_console_raw(seconds(5)));
    run->type("\x14u");
    ASSERT_TRUE(run->wait_console("HEX file to upload: ", seconds(5))) << run->console();
    run->type(dir.file("app.hex") + "\r");
    ASSERT_TRUE(run->wait_console("application: hello", seconds(20))) << run->err() << run->console();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), bootloader.flash.begin()));
    EXPECT_TRUE(run->wait_err("OK: 4096 bytes written and verified", seconds(2))) << run->err();
    const struct termios line = board.line_settings();
    EXPECT_EQ(cfgetospeed(&line), B9600);
    // The session goes on: a key still reaches the board.
    const size_t before = board.received().size();
    run->type("z");
    EXPECT_TRUE(board.wait_for_count(before + 1, seconds(2)));
    run->type("\x14q");
    EXPECT_EQ(run->wait_exit(seconds(5)), 0);
}

// On a terminal the progress line is redrawn in place, and ends with its line.
TEST_F(LoaderRun, OnATerminalTheProgressLineIsRedrawn)
{
    fake::Stk500v1 bootloader(kAtmega328p);
    dir.write("app.hex", hex_of(counting_bytes(2048)));
    board.run(std::make_shared<fake::BootloaderFirmware>(bootloader));
    RunOptions options;
    options.argv = {QUORVEL_PATH, board.port_path(), "--loader", "stk500v1", "app.hex"};
    options.working_directory = dir.path();
    options.errors_on_console = true;
    options.env = {"LD_PRELOAD=" + modem_recorder_library(), "MODEM_RECORD=" + modem_record_path()};
    run = std::make_unique<ProgramRun>(options);
    ASSERT_TRUE(run->wait_console("OK: 2048 bytes written and verified", seconds(20))) << run->console();
    const std::string shown = run->console();
    // The first figure, then the last drawn over it, on one line.
    const size_t first = shown.find("quorvel: writing ");
    const size_t last = shown.find("\rquorvel: writing 2048/2048 bytes 100% ");
    ASSERT_NE(first, std::string::npos) << shown;
    ASSERT_NE(last, std::string::npos) << shown;
    EXPECT_LT(first, last);
    EXPECT_EQ(shown.substr(first, last - first).find('\n'), std::string::npos) << shown;
    EXPECT_NE(shown.find("\rquorvel: verifying 2048/2048 bytes 100% "), std::string::npos) << shown;
    EXPECT_EQ(quit(), 0);
}

// A session script's upload step flashes with the loader too, and its next
// expect sees the application.
TEST_F(LoaderRun, AScriptsUploadUsesTheLoader)
{
    fake::Stk500v1 bootloader(kAtmega328p);
    const std::vector<uint8_t> image = counting_bytes(1024);
    dir.write("app.hex", hex_of(image));
    dir.write("flash.txt", "upload app.hex\nexpect \"application: hello\"\n");
    board.run(std::make_shared<fake::BootloaderFirmware>(bootloader));
    EXPECT_EQ(run_piped({board.port_path(), "--attach", "--loader", "stk500v1", "--script", "flash.txt"},
                        milliseconds(20000)),
              0)
        << piped->err();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), bootloader.flash.begin()));
}

}  // namespace
