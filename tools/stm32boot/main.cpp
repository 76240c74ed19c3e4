// quorvel-stm32boot: an STM32F103's system-memory bootloader on a pty.
//
//   quorvel-stm32boot --modem-record FILE [--extended-erase]
//                     [--reset-line [-]dtr|[-]rts] [--boot0-line [-]dtr|[-]rts]
//                     [--flash-dump FILE] [--stuck-bit ADDRESS]
//
// Prints the pty's path (the port to give the host) as its first line. The
// host runs with the modem recorder preloaded and MODEM_RECORD=FILE (and
// MODEM_RECORD_FRAMES=1, so that its parity reaches the chip); its DTR and
// RTS drive NRST and BOOT0 as the options wire them.

#include "stm32_board.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/ioctl.h>

namespace {

struct Options {
    std::string record;
    bool extended_erase = false;
    stm32boot::BoardWiring wiring;
    std::string flash_dump;
    long stuck_bit = -1;
};

[[noreturn]] void usage()
{
    std::fputs("usage: quorvel-stm32boot --modem-record FILE [--extended-erase]\n"
               "                         [--reset-line [-]dtr|[-]rts] [--boot0-line [-]dtr|[-]rts]\n"
               "                         [--flash-dump FILE] [--stuck-bit ADDRESS]\n",
               stderr);
    std::exit(2);
}

// "dtr", "rts", and with a leading '-' active while the line is dropped.
stm32boot::LineWire line_wire(std::string name)
{
    stm32boot::LineWire wire;
    if (!name.empty() && name[0] == '-') {
        wire.inverted = true;
        name.erase(0, 1);
    }
    if (name == "dtr") {
        wire.bit = TIOCM_DTR;
    } else if (name == "rts") {
        wire.bit = TIOCM_RTS;
    } else {
        usage();
    }
    return wire;
}

Options read_options(int argc, char* argv[])
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--modem-record" && has_value) {
            options.record = argv[++i];
        } else if (argument == "--extended-erase") {
            options.extended_erase = true;
        } else if (argument == "--reset-line" && has_value) {
            options.wiring.reset = line_wire(argv[++i]);
        } else if (argument == "--boot0-line" && has_value) {
            options.wiring.boot0 = line_wire(argv[++i]);
        } else if (argument == "--flash-dump" && has_value) {
            options.flash_dump = argv[++i];
        } else if (argument == "--stuck-bit" && has_value) {
            options.stuck_bit = std::strtol(argv[++i], nullptr, 0);
        } else {
            usage();
        }
    }
    if (options.record.empty()) {
        usage();
    }
    return options;
}

}  // namespace

int main(int argc, char* argv[])
{
    const Options options = read_options(argc, argv);
    stm32boot::ChipModel chip = stm32boot::kStm32f103;
    chip.extended_erase = options.extended_erase;
    stm32boot::ChipMemory memory(chip);
    if (options.stuck_bit >= 0) {
        const uint32_t address = static_cast<uint32_t>(options.stuck_bit);
        if (address < stm32boot::kFlashBase || address - stm32boot::kFlashBase >= chip.flash_size) {
            std::fputs("stm32boot: --stuck-bit takes an address in flash (0x08000000 and on)\n", stderr);
            return 2;
        }
        memory.stick_bit(address, 0x01);
    }
    ptyboard::PtyLine line;
    stm32boot::Stm32Board board(line, memory, options.wiring, options.record);
    board.dump_flash_to(options.flash_dump);
    std::signal(SIGINT, [](int) { stm32boot::Stm32Board::ask_to_stop(); });
    std::signal(SIGTERM, [](int) { stm32boot::Stm32Board::ask_to_stop(); });
    std::printf("%s\n", line.port_path().c_str());
    std::fflush(stdout);
    board.run();
    return 0;
}
