// The STM32 system bootloader simulation held to a real host: Debian's
// stm32flash flashes and verifies an image through it, with either erase
// command, entering by the modem lines or with BOOT0 tied high; and the
// line itself as the chip's USART takes it (8E1, the rate of the 0x7F).

#include "host_end.h"
#include "modem_record.h"
#include "program_run.h"
#include "temp_dir.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <random>

using namespace bench;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr uint32_t kFlashSize = 128 * 1024;

std::vector<uint8_t> test_image(size_t size)
{
    std::mt19937 bytes(32);
    std::vector<uint8_t> image(size);
    for (uint8_t& byte : image) {
        byte = static_cast<uint8_t>(bytes());
    }
    image.back() = 0x5A;  // the application measures flash to its last written byte
    return image;
}

// zlib's CRC-32, as the simulated application tells it.
uint32_t crc32_of(const std::vector<uint8_t>& bytes)
{
    uint32_t crc = 0xFFFFFFFF;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

std::string greeting(const std::vector<uint8_t>& image)
{
    char text[64];
    std::snprintf(text, sizeof text, "app: %zu bytes, crc32 0x%08X\r\n", image.size(), crc32_of(image));
    return text;
}

std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class Stm32Board : public ::testing::Test {
protected:
    void power_on(const std::vector<std::string>& arguments)
    {
        RunOptions options;
        options.argv = {STM32BOOT_PATH, "--modem-record", dir.file("modem.record"), "--flash-dump",
                        dir.file("flash.bin")};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        board = std::make_unique<ProgramRun>(options);
        ASSERT_TRUE(board->wait_out("\n", seconds(5))) << board->err();
        port = board->out().substr(0, board->out().find('\n'));
    }

    // A host program with the modem recorder, its framing recorded too.
    std::unique_ptr<ProgramRun> host(std::vector<std::string> argv)
    {
        RunOptions options;
        options.argv = std::move(argv);
        options.env = {"LD_PRELOAD=" + modem_recorder_library(), "MODEM_RECORD=" + dir.file("modem.record"),
                       "MODEM_RECORD_FRAMES=1"};
        options.working_directory = dir.path();
        return std::make_unique<ProgramRun>(options);
    }

    int stm32flash(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {STM32FLASH_PATH, "-b", "115200"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(port);
        flasher = host(argv);
        return flasher->wait_exit(seconds(60));
    }

    std::vector<uint8_t> stop_and_read_flash()
    {
        kill(board->pid(), SIGTERM);
        board->wait_exit(seconds(5));
        return read_bytes(dir.file("flash.bin"));
    }

    TempDir dir;
    std::unique_ptr<ProgramRun> board;
    std::unique_ptr<ProgramRun> flasher;
    std::string port;
};

// Whole flash as the image leaves it.
std::vector<uint8_t> flash_with(const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> flash(kFlashSize, 0xFF);
    std::copy(image.begin(), image.end(), flash.begin());
    return flash;
}

}  // namespace

// 30 KiB written, each block read back by stm32flash, and Go: the
// application tells the CRC of what it finds in flash.
TEST_F(Stm32Board, Stm32flashWritesVerifiesAndStartsTheImage)
{
    const std::vector<uint8_t> image = test_image(30 * 1024);
    dir.write("image.bin", std::string(image.begin(), image.end()));
    const struct {
        const char* name;
        std::vector<std::string> board;
    } cases[] = {{"Erase", {}}, {"Extended Erase", {"--extended-erase"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        power_on(c.board);
        ASSERT_EQ(0, stm32flash({"-w", "image.bin", "-v", "-g", "0x08000000"})) << flasher->out() << flasher->err();
        EXPECT_NE(std::string::npos, flasher->out().find("Device ID    : 0x0410")) << flasher->out();
        EXPECT_NE(std::string::npos, flasher->out().find("Wrote and verified address 0x08007800 (100.00%) Done."))
            << flasher->out();
        HostEnd line(port);
        EXPECT_EQ(greeting(image), line.take_until("\n"));
        const std::vector<uint8_t> flash = stop_and_read_flash();
        EXPECT_TRUE(flash == flash_with(image)) << "flash differs";
    }
}

// DTR holds NRST, RTS raises BOOT0. Powered on with both dropped, the chip
// runs its (blank) flash and stm32flash can't sync; with its entry and
// exit sequences it flashes, and the chip leaves into the application.
TEST_F(Stm32Board, TheModemLinesEnterTheBootloaderAndLeaveIt)
{
    const std::vector<uint8_t> image = test_image(4 * 1024);
    dir.write("image.bin", std::string(image.begin(), image.end()));
    power_on({"--reset-line", "dtr", "--boot0-line", "rts"});
    EXPECT_NE(0, stm32flash({"-w", "image.bin"})) << flasher->out() << flasher->err();

    ASSERT_EQ(0, stm32flash({"-i", "rts&dtr,-dtr:-rts&dtr,-dtr", "-w", "image.bin", "-v"}))
        << flasher->out() << flasher->err();
    HostEnd line(port);
    EXPECT_EQ(greeting(image), line.take_until("\n"));
    EXPECT_TRUE(stop_and_read_flash() == flash_with(image)) << "flash differs";
}

// Even parity and the rate the 0x7F came at, or the USART loses the byte:
// an 8N1 host syncs (0x7F has seven ones, so its stop bit passes for the
// parity bit) but its Get (0x00, 0xFF) is lost; at 8E1 it is answered;
// after the host changes its rate, nothing is.
TEST_F(Stm32Board, TheUsartTakesEvenParityAtTheSyncedRate)
{
    power_on({});
    auto stty = [this](const std::vector<std::string>& settings) {
        std::vector<std::string> argv = {STTY_PATH, "-F", port};
        argv.insert(argv.end(), settings.begin(), settings.end());
        return host(argv)->wait_exit(seconds(5));
    };
    const std::string get = {'\x00', '\xFF'};
    const std::string get_answer = {'\x79', '\x07', '\x22', '\x00', '\x01', '\x02', '\x11', '\x21', '\x31', '\x43',
                                    '\x79'};
    HostEnd line(port);
    ASSERT_EQ(0, stty({"115200", "cs8", "-parenb", "-cstopb"}));
    ASSERT_TRUE(line.send("\x7F"));
    EXPECT_EQ("\x79", line.take(1));
    ASSERT_TRUE(line.send(get));
    EXPECT_EQ("", line.take_for(milliseconds(300))) << "8N1";

    ASSERT_EQ(0, stty({"parenb", "-parodd"}));
    ASSERT_TRUE(line.send(get));
    EXPECT_EQ(get_answer, line.take(get_answer.size())) << "8E1";

    ASSERT_EQ(0, stty({"57600", "parenb", "-parodd"}));
    ASSERT_TRUE(line.send(get));
    EXPECT_EQ("", line.take_for(milliseconds(300))) << "another rate";
    ASSERT_EQ(0, stty({"115200", "parenb", "-parodd"}));  // each stty starts from what the pty keeps: 8N1
    ASSERT_TRUE(line.send(get));
    EXPECT_EQ(get_answer, line.take(get_answer.size())) << "the rate again";
}

// quorvel's stm32 loader on the same chip: its own entry by RTS (BOOT0) and
// DTR (NRST), either erase command, the image read back, and Go; a bit
// that no longer programs is found by the read-back, with its address.
TEST_F(Stm32Board, QuorvelWritesVerifiesAndStartsTheImage)
{
    const std::vector<uint8_t> image = test_image(30 * 1024);
    dir.write("image.bin", std::string(image.begin(), image.end()));
    const std::vector<std::string> wiring = {"--reset-line", "dtr", "--boot0-line", "rts"};
    const std::vector<std::string> words = {QUORVEL_PATH, "-q", "--loader", "stm32", "--bin", "image.bin",
                                            "--address", "0x08000000", "-u"};
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "Extended Erase" : "Erase");
        std::vector<std::string> chip = wiring;
        if (extended) {
            chip.push_back("--extended-erase");
        }
        power_on(chip);
        std::vector<std::string> argv = words;
        argv.insert(argv.begin() + 1, port);
        flasher = host(argv);
        ASSERT_EQ(0, flasher->wait_exit(seconds(60))) << flasher->err();
        EXPECT_NE(std::string::npos, flasher->err().find("quorvel: stm32f103 (0x410): the image's 30720 bytes, "
                                                         "0x8000000 to 0x80077FF"))
            << flasher->err();
        HostEnd line(port);
        EXPECT_EQ(greeting(image), line.take_until("\n"));
        const std::vector<uint8_t> flash = stop_and_read_flash();
        EXPECT_TRUE(flash == flash_with(image)) << "flash differs";
    }

    std::vector<std::string> stuck = wiring;
    stuck.insert(stuck.end(), {"--stuck-bit", "0x08001234"});
    power_on(stuck);
    std::vector<std::string> argv = words;
    argv.insert(argv.begin() + 1, port);
    flasher = host(argv);
    EXPECT_EQ(9, flasher->wait_exit(seconds(60))) << flasher->err();
    EXPECT_NE(std::string::npos, flasher->err().find("quorvel: verify failed at 0x8001234: wrote 0x"))
        << flasher->err();
}
