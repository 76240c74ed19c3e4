#pragma once
// An STM32 on a pty: its system bootloader on USART1 at the rate and
// framing the host sets, reset and BOOT0 on the host's modem lines, and,
// once the bootloader has jumped or the chip starts from flash, an
// application that tells what flash holds and echoes what it hears.

#include "chip_memory.h"
#include "modem_changes.h"
#include "pty_line.h"
#include "system_bootloader.h"

#include <chrono>
#include <string>

namespace stm32boot {

// A chip pin driven from a modem line: `bit` (TIOCM_DTR or TIOCM_RTS; 0 for
// none), active while the line is asserted, or while it is dropped when
// `inverted`.
struct LineWire {
    int bit = 0;
    bool inverted = false;
};

struct BoardWiring {
    LineWire reset;  // active: NRST held low
    LineWire boot0;  // active: BOOT0 high (none: always high, the bootloader at every start)
};

class Stm32Board {
public:
    Stm32Board(ptyboard::PtyLine& line, ChipMemory& memory, BoardWiring wiring, std::string record_path);

    // Writes the flash to `path` each time the application starts and when
    // the board stops.
    void dump_flash_to(const std::string& path) { flash_dump_ = path; }

    // Runs until ask_to_stop() (safe in a signal handler).
    void run();
    static void ask_to_stop();

private:
    using Clock = std::chrono::steady_clock;
    enum class Mode { kHeldInReset, kBootloader, kApplication };

    void follow_lines();
    bool level(const LineWire& wire) const;
    void start();
    void take(uint8_t byte);
    bool frame_is_even_parity(uint8_t byte);
    void wait_for_wire(size_t bytes, Clock::time_point& free_at);
    void send_paced(const std::string& bytes);
    void start_application();
    void greet_when_due();
    void dump_flash() const;
    Clock::duration byte_time() const;

    ptyboard::PtyLine& line_;
    ChipMemory& memory_;
    SystemBootloader bootloader_;
    BoardWiring wiring_;
    ptyboard::ModemWatch watch_;
    Mode mode_ = Mode::kHeldInReset;
    int lines_ = 0;       // TIOCM bits asserted
    int frame_ = -1;      // the host's c_cflag framing bits; -1: not recorded
    bool told_unrecorded_ = false;
    unsigned synced_rate_ = 0;
    Clock::time_point receive_free_;
    Clock::time_point send_free_;
    std::string flash_dump_;
    std::string greeting_;  // the application's, once it has started
    Clock::time_point greeting_at_;
};

}  // namespace stm32boot
