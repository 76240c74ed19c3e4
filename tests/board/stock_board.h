#pragma once
// The emulated chips as stock boards: Debian's bootloaders in their boot
// sections (with the fuses their boards ship with), DTR through the
// auto-reset capacitor, the application space empty; and the images a host
// flashes into them: the application avr_image_app.c and filler up to the
// image's size, whose CRC the application tells as it starts.

#include "intel_hex.h"
#include "modem_record.h"
#include "program_run.h"
#include "temp_dir.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace stock {

using namespace bench;
using std::chrono::seconds;

struct StockBoard {
    const char* name;
    const char* mcu;         // as simavr and avrdude's -p know it
    size_t flash_size;
    const char* high_fuse;   // as the board's boards.txt entry burns it (on an ATmega168, the extended fuse)
    const char* bootloader;  // Debian's HEX file (optiboot: built from Debian's source)
    unsigned boot_size;
    const char* programmer;  // avrdude's -c
    const char* rate;        // the bootloader's baud rate
    size_t image_size;       // what the test flashes
    const char* app;         // avr_image_app.c built for this chip, as a binary from 0
    const char* fuse_option = "--hfuse";  // the fuse that holds BOOTSZ and BOOTRST
};

// Tests name a board by its name.
inline void PrintTo(const StockBoard& board, std::ostream* out)
{
    *out << board.name;
}

inline const StockBoard kUno = {
    .name = "Uno", .mcu = "atmega328p", .flash_size = 0x8000, .high_fuse = "0xDE", .bootloader = OPTIBOOT_HEX, .boot_size = 512,
    .programmer = "arduino", .rate = "115200", .image_size = 30 * 1024, .app = AVR_IMAGE_APP_328P};
inline const StockBoard kDuemilanove = {
    .name = "Duemilanove", .mcu = "atmega328p", .flash_size = 0x8000, .high_fuse = "0xDA", .bootloader = ATMEGABOOT_HEX,
    .boot_size = 2048, .programmer = "arduino", .rate = "57600", .image_size = 30 * 1024,
    .app = AVR_IMAGE_APP_328P};
// The ATmega168's BOOTSZ is in its extended fuse; 14 KiB below its 2 KiB boot section.
inline const StockBoard kDiecimila = {
    .name = "Diecimila", .mcu = "atmega168", .flash_size = 0x4000, .high_fuse = "0xF8",
    .bootloader = ATMEGABOOT_168_HEX, .boot_size = 2048, .programmer = "arduino", .rate = "19200",
    .image_size = 14 * 1024, .app = AVR_IMAGE_APP_168, .fuse_option = "--efuse"};
// 130 KiB: the image crosses the 64 KiB and the 128 KiB boundaries.
inline const StockBoard kMega = {
    .name = "Mega2560", .mcu = "atmega2560", .flash_size = 0x40000, .high_fuse = "0xD8", .bootloader = STK500V2_HEX, .boot_size = 8192,
    .programmer = "wiring", .rate = "115200", .image_size = 130 * 1024, .app = AVR_IMAGE_APP_2560};

inline std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The application and then filler (the same for every run) up to the size.
inline std::vector<uint8_t> make_image(const StockBoard& board)
{
    std::vector<uint8_t> image = read_bytes(board.app);
    std::mt19937 filler(34);
    while (image.size() < board.image_size) {
        image.push_back(static_cast<uint8_t>(filler()));
    }
    return image;
}

// avr-libc's _crc_ccitt_update, from 0xFFFF, as the application works it.
inline uint16_t image_crc(const std::vector<uint8_t>& image)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t data : image) {
        data = static_cast<uint8_t>(data ^ (crc & 0xFF));
        data = static_cast<uint8_t>(data ^ (data << 4));
        crc = static_cast<uint16_t>(((data << 8) | (crc >> 8)) ^ (data >> 4) ^ (data << 3));
    }
    return crc;
}

inline std::string greeting(const std::vector<uint8_t>& image)
{
    char text[32];
    std::snprintf(text, sizeof text, "image: crc 0x%04X\r\n", image_crc(image));
    return text;
}

// 16 bytes a record from address 0, with a linear base record at each
// 64 KiB, as objcopy writes it.
inline std::string image_hex(const std::vector<uint8_t>& image)
{
    std::string hex;
    for (size_t at = 0; at < image.size(); at += 16) {
        if (at % 0x10000 == 0 && at != 0) {
            hex += make_hex_record(kHexLinearBase, 0, {0x00, static_cast<uint8_t>(at >> 16)});
        }
        const size_t end = std::min(at + 16, image.size());
        hex += make_hex_record(kHexData, static_cast<uint16_t>(at), {image.begin() + at, image.begin() + end});
    }
    return hex + make_hex_record(kHexEndOfFile, 0, {});
}

// The board's whole flash as the bootloader's HEX file alone leaves it.
inline std::vector<uint8_t> flash_of(const StockBoard& board, const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> flash(board.flash_size, 0xFF);
    std::ifstream hex(board.bootloader);
    uint32_t base = 0;
    for (std::string line; std::getline(hex, line);) {
        const HexRecord record = parse_hex_record(line);
        if (record.type == kHexSegmentBase || record.type == kHexLinearBase) {
            base = static_cast<uint32_t>(record.data[0] << 8 | record.data[1]) << (record.type == kHexSegmentBase ? 4 : 16);
        } else if (record.type == kHexData) {
            std::copy(record.data.begin(), record.data.end(), flash.begin() + base + record.address);
        }
    }
    std::copy(image.begin(), image.end(), flash.begin());
    return flash;
}

inline std::string first_difference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual)
{
    if (expected.size() != actual.size()) {
        return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size());
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            char text[64];
            std::snprintf(text, sizeof text, "first difference at 0x%zX: 0x%02X, not 0x%02X", i, actual[i],
                          expected[i]);
            return text;
        }
    }
    return "the same";
}

// A stock board powered on; its port, and its flash once it is stopped.
class PoweredBoard {
public:
    // `record`: the modem recorder's file in `dir` that the host writes.
    PoweredBoard(const StockBoard& board, const TempDir& dir, const std::vector<std::string>& extra = {},
                 const std::string& record = "modem.record")
        : dump_(dir.file(std::string(board.name) + ".flash"))
    {
        RunOptions options;
        options.argv = {AVRBOARD_PATH,  "--modem-record", dir.file(record), "--mcu", board.mcu,
                        "--auto-reset", board.fuse_option, board.high_fuse,         "--bootloader",
                        board.bootloader, "--flash-dump", dump_};
        options.argv.insert(options.argv.end(), extra.begin(), extra.end());
        run_ = std::make_unique<ProgramRun>(options);
        if (run_->wait_out("\n", seconds(5))) {
            port_ = run_->out().substr(0, run_->out().find('\n'));
        }
    }

    const std::string& port() const { return port_; }
    std::string err() const { return run_->err(); }

    // Stops the board, which leaves its flash behind.
    std::vector<uint8_t> stop_and_read_flash()
    {
        kill(run_->pid(), SIGTERM);
        run_->wait_exit(seconds(5));
        return read_bytes(dump_);
    }

private:
    std::string dump_;
    std::string port_;
    std::unique_ptr<ProgramRun> run_;
};

// A host program (avrdude, quorvel) on a board's port, its DTR and RTS
// reaching the board through the modem recorder.
inline RunOptions host_program(const TempDir& dir, std::vector<std::string> argv)
{
    RunOptions options;
    options.argv = std::move(argv);
    options.env = {"LD_PRELOAD=" + modem_recorder_library(), "MODEM_RECORD=" + dir.file("modem.record")};
    options.working_directory = dir.path();
    return options;
}

}  // namespace stock
