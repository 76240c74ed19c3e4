// quorvel-avrboard: an AVR firmware run in simavr as a board on a pty.
//
//   quorvel-avrboard --modem-record FILE [--mcu NAME] [--clock HZ]
//                    [--boot-section BYTES] [--flash-dump FILE] FIRMWARE.elf
//
// Prints the pty's path (the port to give quorvel) as its first line. USART0
// is the serial line; DTR, read from the modem recorder's FILE, holds the
// chip in reset while raised and restarts it when dropped, at address 0 or,
// with --boot-section, at the boot section (as the BOOTRST fuse does).
// Simulated time is kept to the wall clock, asleep or awake, so the
// firmware's timeouts mean what they say.

#include "board_bridge.h"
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
    std::string mcu = "atmega328p";
    unsigned long clock = 16000000UL;
    unsigned long boot_size = 0;
    std::string flash_dump;
    std::string firmware;
};

[[noreturn]] void usage()
{
    std::fputs("usage: quorvel-avrboard --modem-record FILE [--mcu NAME] [--clock HZ] [--boot-section BYTES]\n"
               "                        [--flash-dump FILE] FIRMWARE.elf\n",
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
            options.mcu = argv[++i];
        } else if (argument == "--clock" && has_value) {
            options.clock = std::strtoul(argv[++i], nullptr, 10);
        } else if (argument == "--boot-section" && has_value) {
            options.boot_size = std::strtoul(argv[++i], nullptr, 0);
        } else if (argument == "--flash-dump" && has_value) {
            options.flash_dump = argv[++i];
        } else if (argument[0] != '-' && options.firmware.empty()) {
            options.firmware = argument;
        } else {
            usage();
        }
    }
    if (options.record.empty() || options.firmware.empty() || options.clock == 0 || options.boot_size > 0x10000) {
        usage();
    }
    return options;
}

}  // namespace

int main(int argc, char* argv[])
{
    const Options options = read_options(argc, argv);
    ptyboard::PtyLine line;
    ptyboard::DtrWire dtr(options.record);
    avrboard::BoardBridge board(line);
    if (!board.load(options.firmware, options.mcu, options.clock, static_cast<unsigned>(options.boot_size))) {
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
