// The ATmega328P as a firmware author flashes it: time that holds while the
// firmware sleeps, the kit's bootloader writing flash through quorvel's
// upload, and the kit built as an Arduino library. All run in
// quorvel-avrboard against the real quorvel.

#include "emulated_board.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

using namespace emulated;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kFlashSize = 0x8000;
constexpr size_t kBootSection = 0x7800;
constexpr size_t kPageSize = 128;

std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> app_image(const std::string& name)
{
    return read_bytes(std::string(AVR_APP_DIR) + "/avr_app_" + name + ".bin");
}

// What the application says as it starts: its name and the sum of its table
// in flash, as avr_app.c makes it.
std::string app_greeting(const std::string& name)
{
    uint16_t sum = 0;
    for (unsigned i = 0; i < 2500; ++i) {
        sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(i * 37u + 11u + name.size() + 1u));
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04X", sum);
    return "app " + name + ": sum 0x" + hex + "\n";
}

// The image in records of 37 bytes, so they cross pages, and one of 122 (a
// line of 255 characters), in a shuffled order; the end-of-file record
// closes it.
std::string shuffled_hex(const std::vector<uint8_t>& image)
{
    std::vector<std::string> records;
    for (size_t at = 0, count = 0; at < image.size(); at += count) {
        count = std::min<size_t>(records.size() == 5 ? 122 : 37, image.size() - at);
        records.push_back(make_hex_record(kHexData, static_cast<uint16_t>(at),
                                          {image.begin() + at, image.begin() + at + count}));
    }
    std::shuffle(records.begin(), records.end(), std::mt19937(27));
    std::string hex;
    for (const std::string& record : records) {
        hex += record;
    }
    return hex + make_hex_record(kHexEndOfFile, 0, {});
}

// As objcopy writes it: 16 bytes a record, in order.
std::string plain_hex(const std::vector<uint8_t>& image)
{
    std::string hex;
    for (size_t at = 0; at < image.size(); at += 16) {
        const size_t count = std::min<size_t>(16, image.size() - at);
        hex += make_hex_record(kHexData, static_cast<uint16_t>(at), {image.begin() + at, image.begin() + at + count});
    }
    return hex + make_hex_record(kHexEndOfFile, 0, {});
}

// Flash as a chip fresh from the ISP programmer holds it: the bootloader.
std::vector<uint8_t> flash_with_bootloader()
{
    std::vector<uint8_t> flash(kFlashSize, 0xFF);
    const std::vector<uint8_t> bootloader = read_bytes(AVR_BOOTLOADER_BIN);
    std::copy(bootloader.begin(), bootloader.end(), flash.begin() + kBootSection);
    return flash;
}

void overlay(std::vector<uint8_t>& flash, const std::vector<uint8_t>& image)
{
    std::copy(image.begin(), image.end(), flash.begin());
}

// Where the first difference is, for a message.
std::string first_difference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& found)
{
    if (expected.size() != found.size()) {
        return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(found.size());
    }
    const auto at = std::mismatch(expected.begin(), expected.end(), found.begin());
    return at.first == expected.end() ? "none" : "at 0x" + hex_byte(static_cast<uint8_t>((at.first - expected.begin()) >> 8)) +
                                                     hex_byte(static_cast<uint8_t>(at.first - expected.begin()));
}

}  // namespace

// A firmware that sleeps between timer interrupts counts a second in one
// compare or in a thousand; either way its tick is a wall-clock second.
TEST_F(EmulatedBoard, SleepingFirmwareTicksWithTheWallClock)
{
    const struct {
        const char* elf;
        const char* timer;
    } cases[] = {{AVR_TICK_1HZ_ELF, "1 Hz"}, {AVR_TICK_1KHZ_ELF, "1 kHz"}};
    for (const auto& tick : cases) {
        SCOPED_TRACE(tick.timer);
        start(tick.elf, {});
        ASSERT_TRUE(console_shows("tick 1\n", seconds(5))) << run->console();
        const Clock::time_point first = Clock::now();
        ASSERT_TRUE(console_shows("tick 4\n", seconds(5))) << run->console();
        const double measured = std::chrono::duration<double>(Clock::now() - first).count();
        EXPECT_NEAR(3.0, measured, 3.0 * 0.02) << run->console();
        EXPECT_EQ(0, quit());
        run.reset();
        board.reset();
    }
}

class Bootloader : public EmulatedBoard {
protected:
    void power_on(const std::vector<std::string>& arguments)
    {
        start(AVR_BOOTLOADER_ELF, arguments, {"--boot-section", "2048", "--flash-dump", dir.file("flash.bin")});
    }

    // Ctrl-R restarts the board, which writes its flash out as it restarts.
    std::vector<uint8_t> reset_and_dump_flash()
    {
        std::remove(dir.file("flash.bin").c_str());
        run->type("\x12");
        const auto deadline = Clock::now() + seconds(5);
        while (read_bytes(dir.file("flash.bin")).size() < kFlashSize && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(20));
        }
        return read_bytes(dir.file("flash.bin"));
    }

    // Waits until the console has shown `text` `times` times.
    bool console_shows_times(const std::string& text, size_t times, milliseconds timeout = seconds(5))
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const std::string console = without_cr(run->console());
            size_t count = 0;
            for (size_t at = console.find(text); at != std::string::npos; at = console.find(text, at + 1)) {
                ++count;
            }
            if (count >= times || Clock::now() >= deadline) {
                return count == times;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
    }
};

// A shuffled file whose records cross pages, with a long line: the
// application runs at once, whole (its first words come after OK, not split
// by it), and again after Ctrl-R; flash holds its image, the bootloader
// untouched, in the dump written as the bootloader starts it and in the one
// at the reset. A second upload replaces it.
TEST_F(Bootloader, FlashesAShuffledFileThenASecondApplicationReplacesIt)
{
    const std::vector<uint8_t> first = app_image("first");
    const std::vector<uint8_t> second = app_image("second");
    ASSERT_GT(first.size(), 20 * kPageSize);
    dir.write("first.hex", shuffled_hex(first));
    dir.write("second.hex", plain_hex(second));

    power_on({});
    start_quorvel({"first.hex"}, true);
    ASSERT_TRUE(console_shows("OK\n" + app_greeting("first"), seconds(15))) << run->console();
    std::vector<uint8_t> expected = flash_with_bootloader();
    overlay(expected, first);
    const std::vector<uint8_t> started = read_bytes(dir.file("flash.bin"));
    EXPECT_TRUE(started == expected) << "as the application started: " << first_difference(expected, started);
    const std::vector<uint8_t> flash = reset_and_dump_flash();
    EXPECT_TRUE(flash == expected) << first_difference(expected, flash);
    EXPECT_TRUE(console_shows_times(app_greeting("first"), 2)) << run->console();
    run->type("echo");
    EXPECT_TRUE(console_shows(app_greeting("first") + "echo")) << run->console();
    EXPECT_EQ(0, quit());

    start_quorvel({"second.hex"}, true);
    ASSERT_TRUE(console_shows("OK\n" + app_greeting("second"), seconds(15))) << run->console();
    overlay(expected, second);
    const std::vector<uint8_t> replaced = reset_and_dump_flash();
    EXPECT_TRUE(replaced == expected) << first_difference(expected, replaced);
    EXPECT_TRUE(console_shows_times(app_greeting("second"), 2)) << run->console();
    EXPECT_EQ(0, quit());
}

// An image that outgrows the application space: its records for the boot
// section are answered E, and so is its end-of-file record, so the upload
// ends with status 4 and the half-written application is never started,
// not even after a reset; the bootloader takes the next upload.
TEST_F(Bootloader, AnImageTooBigIsRefusedAtItsEndAndNeverStarted)
{
    // The application, then its last 32 bytes past the end of its space.
    std::string hex = plain_hex(app_image("first"));
    hex.erase(hex.rfind(':'));
    for (const size_t at : {kBootSection, kBootSection + 16}) {
        hex += make_hex_record(kHexData, static_cast<uint16_t>(at), std::vector<uint8_t>(16, 0x00));
    }
    hex += make_hex_record(kHexEndOfFile, 0, {});
    const size_t lines = static_cast<size_t>(std::count(hex.begin(), hex.end(), '\n'));
    dir.write("big.hex", hex);
    dir.write("second.hex", plain_hex(app_image("second")));

    power_on({"big.hex", "-u"});
    EXPECT_EQ(4, run->wait_exit(seconds(15))) << run->err();
    EXPECT_NE(std::string::npos, run->err().find("3 lines answered E: " + std::to_string(lines - 2) + ", " +
                                                 std::to_string(lines - 1) + ", " + std::to_string(lines) + "\n"))
        << run->err();
    start_quorvel({});
    ASSERT_TRUE(run->wait_err("Ctrl-R", seconds(5))) << run->err();
    std::this_thread::sleep_for(seconds(3));  // the bootloader's wait, and more
    EXPECT_EQ(std::string::npos, run->console().find("app ")) << run->console();
    const std::vector<uint8_t> flash = reset_and_dump_flash();
    ASSERT_EQ(kFlashSize, flash.size());
    EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + kPageSize, [](uint8_t b) { return b == 0xFF; }))
        << "the application's first page was written";
    EXPECT_EQ(0, quit());

    start_quorvel({"second.hex", "-u"});
    EXPECT_EQ(0, run->wait_exit(seconds(15))) << run->err();
    start_quorvel({});
    EXPECT_TRUE(console_shows(app_greeting("second"))) << run->console();
    EXPECT_EQ(0, quit());
}

// quorvel stopped half-way through an upload: the application's first page
// is still erased, so after a reset no half-written application runs and the
// bootloader takes the next upload.
TEST_F(Bootloader, UploadStoppedHalfWayLeavesTheBootloaderAnswering)
{
    dir.write("first.hex", plain_hex(app_image("first")));
    dir.write("second.hex", plain_hex(app_image("second")));
    power_on({"first.hex", "-u"});
    ASSERT_EQ(0, run->wait_exit(seconds(15))) << run->err();

    start_quorvel({"second.hex"});
    ASSERT_TRUE(console_shows(std::string(80, '.'), seconds(10))) << run->console();
    start_quorvel({});  // the one that was uploading is killed
    ASSERT_TRUE(run->wait_err("Ctrl-R", seconds(5))) << run->err();
    std::this_thread::sleep_for(seconds(4));  // the bootloader's wait, and more
    EXPECT_EQ(std::string::npos, run->console().find("app ")) << run->console();
    EXPECT_EQ(0, quit());

    start_quorvel({"second.hex", "-u"});
    EXPECT_EQ(0, run->wait_exit(seconds(15))) << run->err();
    start_quorvel({});
    EXPECT_TRUE(console_shows(app_greeting("second"))) << run->console();
    EXPECT_EQ(0, quit());
}

// The kit's Arduino library, its example sketch built by arduino-builder for
// an Uno: it shows a host file and writes a log beside it, then echoes.
TEST_F(EmulatedBoard, ArduinoSketchReadsAHostFileAndWritesALog)
{
    if (std::string(ARDUINO_SKETCH_ELF).empty()) {
        GTEST_SKIP() << "arduino-builder and arduino-core-avr are not installed";
    }
    dir.write("message.txt", "hello from the host\n");
    start(ARDUINO_SKETCH_ELF, {});
    ASSERT_TRUE(console_shows("HostLog: message.txt says:\nhello from the host\nHostLog: log.txt written\n", seconds(10)))
        << run->console();
    EXPECT_EQ("HostLog started; message.txt had 20 bytes\n", dir.read("log.txt"));
    run->type("typed");
    EXPECT_TRUE(console_shows("log.txt written\ntyped")) << run->console();
    EXPECT_EQ(0, quit());
}

// The same sketch's HEX file, as arduino-builder made it, flashed through the
// bootloader: it runs once the upload is over.
TEST_F(Bootloader, FlashesTheArduinoSketch)
{
    if (std::string(ARDUINO_SKETCH_ELF).empty()) {
        GTEST_SKIP() << "arduino-builder and arduino-core-avr are not installed";
    }
    std::string hex_path = ARDUINO_SKETCH_ELF;
    hex_path.replace(hex_path.size() - 3, 3, "hex");
    std::ifstream hex(hex_path);
    dir.write("HostLog.ino.hex", {std::istreambuf_iterator<char>(hex), std::istreambuf_iterator<char>()});
    dir.write("message.txt", "flashed\n");
    power_on({"HostLog.ino.hex"});
    ASSERT_TRUE(run->wait_err("OK\n", seconds(15))) << run->err();
    EXPECT_TRUE(console_shows("HostLog: message.txt says:\nflashed\nHostLog: log.txt written\n", seconds(10)))
        << run->console();
    EXPECT_EQ("HostLog started; message.txt had 8 bytes\n", dir.read("log.txt"));
    EXPECT_EQ(0, quit());
}

// An application the watchdog resets: the watchdog is still on in the
// bootloader after such a reset, which must turn it off, wait for an
// upload and start the application again, time after time.
TEST_F(Bootloader, ApplicationResetByTheWatchdogStartsAgain)
{
    dir.write("watchdog.hex", plain_hex(app_image("watchdog")));
    power_on({"watchdog.hex"});
    ASSERT_TRUE(run->wait_err("OK\n", seconds(15))) << run->err();
    EXPECT_TRUE(console_shows_times(app_greeting("watchdog"), 3, seconds(6))) << run->console();
    EXPECT_EQ(0, quit());
}
