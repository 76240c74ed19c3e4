// quorvel-avrboard: an AVR firmware run in simavr as a board on a pty.
//
//   quorvel-avrboard --modem-record FILE [--mcu NAME] [--clock HZ] FIRMWARE.elf
//
// Prints the pty's path (the port to give quorvel) as its first line. USART0
// is the serial line; DTR, read from the modem recorder's FILE, holds the
// chip in reset while raised and restarts it when dropped. Simulated time is
// kept to the wall clock, so the firmware's timeouts mean what they say.

#include "board_bridge.h"
#include "dtr_wire.h"
#include "pty_line.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
    std::string record;
    std::string mcu = "atmega328p";
    unsigned long clock = 16000000UL;
    std::string firmware;
};

[[noreturn]] void usage()
{
    std::fputs("usage: quorvel-avrboard --modem-record FILE [--mcu NAME] [--clock HZ] FIRMWARE.elf\n", stderr);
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
        } else if (argument[0] != '-' && options.firmware.empty()) {
            options.firmware = argument;
        } else {
            usage();
        }
    }
    if (options.record.empty() || options.firmware.empty() || options.clock == 0) {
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
    if (!board.load(options.firmware, options.mcu, options.clock)) {
        return 1;
    }
    std::printf("%s\n", line.port_path().c_str());
    std::fflush(stdout);
    board.run(dtr);
}
