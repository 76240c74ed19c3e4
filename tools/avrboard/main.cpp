// quorvel-avrboard: an AVR firmware run in simavr as a board on a pty.
//
//   quorvel-avrboard --modem-record FILE [--mcu NAME] [--clock HZ]
//                    [--boot-section BYTES | --hfuse VALUE | --efuse VALUE] [--auto-reset]
//                    [--bootloader FILE.hex] [--flash-dump FILE] [--stuck-bit ADDRESS]
//                    [FIRMWARE]
//
// Prints the pty's path (the port to give quorvel) as its first line. USART0
// is the serial line; DTR, read from the modem recorder's FILE, holds the
// chip in reset while raised and restarts it when dropped or, with
// --auto-reset, resets it briefly on its raising edge (an Arduino's
// capacitor). Resets start address 0 or the boot section (BOOTRST). Simulated
// time is kept to the wall clock, asleep or awake, so the firmware's
// timeouts mean what they say.

#include "board_bridge.h"
#include "boot_fuses.h"
#include "dtr_wire.h"
#include "pty_line.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
    std::string record;
    avrboard::BoardSetup board;
    unsigned long boot_size = 0;
    long boot_fuse = -1;  // not given
    avrboard::FuseByte boot_fuse_byte = avrboard::FuseByte::kHigh;
    std::string bootloader;
    std::string firmware;
    std::string flash_dump;
};

[[noreturn]] void usage()
{
    std::fputs("usage: quorvel-avrboard --modem-record FILE [--mcu NAME] [--clock HZ]\n"
               "                        [--boot-section BYTES | --hfuse VALUE | --efuse VALUE] [--auto-reset]\n"
               "                        [--bootloader FILE.hex] [--flash-dump FILE] [--stuck-bit ADDRESS] [FIRMWARE]\n",
               stderr);
    std::exit(2);
}

Options read_options(int argc, char* argv[])
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--modem-record" && has_value) {
            options.record = argv[++i];
        } else if (argument == "--mcu" && has_value) {
            options.board.mcu = argv[++i];
        } else if (argument == "--clock" && has_value) {
            options.board.clock = std::strtoul(argv[++i], nullptr, 10);
        } else if (argument == "--boot-section" && has_value) {
            options.boot_size = std::strtoul(argv[++i], nullptr, 0);
        } else if ((argument == "--hfuse" || argument == "--efuse") && has_value) {
            options.boot_fuse = std::strtol(argv[++i], nullptr, 0);
            options.boot_fuse_byte = argument == "--hfuse" ? avrboard::FuseByte::kHigh : avrboard::FuseByte::kExtended;
        } else if (argument == "--auto-reset") {
            options.board.reset_wire = avrboard::ResetWire::kCapacitor;
        } else if (argument == "--bootloader" && has_value) {
            options.bootloader = argv[++i];
        } else if (argument == "--stuck-bit" && has_value) {
            options.board.stuck_bits.push_back(static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0)));
        } else if (argument == "--flash-dump" && has_value) {
            options.flash_dump = argv[++i];
        } else if (argument[0] != '-' && options.firmware.empty()) {
            options.firmware = argument;
        } else {
            usage();
        }
    }
    const bool both_boot_starts = options.boot_size != 0 && options.boot_fuse >= 0;
    if (options.record.empty() || (options.firmware.empty() && options.bootloader.empty()) ||
        options.board.clock == 0 || both_boot_starts) {
        usage();
    }
    for (const std::string& image : {options.firmware, options.bootloader}) {
        if (!image.empty()) {
            options.board.images.push_back(image);
        }
    }
    return options;
}

// The boot section the fuse or the size gives; false with the reason said.
bool set_boot_start(Options& options)
{
    const avrboard::BootStart start =
        options.boot_fuse >= 0
            ? avrboard::boot_from_fuse(options.board.mcu, options.boot_fuse_byte, static_cast<unsigned>(options.boot_fuse))
            : avrboard::boot_of_size(options.board.mcu, static_cast<unsigned>(options.boot_size));
    if (!start.error.empty()) {
        std::fprintf(stderr, "avrboard: %s\n", start.error.c_str());
        return false;
    }
    options.board.boot_size = start.boot_size;
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    Options options = read_options(argc, argv);
    if (!set_boot_start(options)) {
        return 1;
    }
    ptyboard::PtyLine line;
    ptyboard::DtrWire dtr(options.record);
    avrboard::BoardBridge board(line);
    if (!board.load(options.board)) {
        return 1;
    }
    if (!options.flash_dump.empty()) {
        // Stopped by a signal, the board still leaves its last flash behind.
        board.dump_flash_to(options.flash_dump);
        std::signal(SIGINT, [](int) { avrboard::BoardBridge::ask_to_stop(); });
        std::signal(SIGTERM, [](int) { avrboard::BoardBridge::ask_to_stop(); });
    }
    std::printf("%s\n", line.port_path().c_str());
    std::fflush(stdout);
    board.run(dtr);
    return 0;
}
