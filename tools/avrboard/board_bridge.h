#pragma once
// A simulated AVR whose USART0 is a pty, run on one thread: the bridge feeds
// the host's bytes to the UART only while its receive buffer has room, and
// sends what the firmware writes; between instructions it keeps simulated
// time from running ahead of the wall clock.

#include "dtr_wire.h"
#include "pty_line.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct avr_t;
struct avr_irq_t;

namespace avrboard {

// How DTR reaches the chip's RESET pin.
enum class ResetWire {
    kLevel,      // straight: DTR raised holds the chip in reset, dropped starts it
    kCapacitor,  // an Arduino's 100 nF: only DTR's raising edge resets, briefly
};

struct BoardSetup {
    std::string mcu = "atmega328p";
    unsigned long clock = 16000000UL;
    std::vector<std::string> images;  // ELF or Intel HEX files, each at its own addresses
    unsigned boot_size = 0;           // resets start the last boot_size bytes of flash; 0: address 0
    ResetWire reset_wire = ResetWire::kLevel;
    std::vector<uint32_t> stuck_bits;  // flash bytes whose bit 0 no longer programs (reads 1)
};

class BoardBridge {
public:
    explicit BoardBridge(ptyboard::PtyLine& line) : line_(line) {}

    // Makes the chip and powers it on; false (with the reason on standard
    // error) when it can't.
    bool load(const BoardSetup& setup);

    // Writes the whole flash to `path` at each restart, when the bootloader
    // jumps to the application, and when the board stops.
    void dump_flash_to(const std::string& path) { flash_dump_ = path; }

    // Runs the board, reset by the DTR edges the wire reports, until
    // ask_to_stop() (safe in a signal handler).
    void run(ptyboard::DtrWire& dtr);
    static void ask_to_stop();

private:
    using Clock = std::chrono::steady_clock;

    static void on_uart_output(avr_irq_t* irq, uint32_t value, void* param);
    static void on_uart_xon(avr_irq_t* irq, uint32_t value, void* param);
    static void on_uart_xoff(avr_irq_t* irq, uint32_t value, void* param);

    bool load_images(const BoardSetup& setup);
    void follow_dtr(ptyboard::DtrWire& dtr);
    void restart(uint8_t reset_cause);
    void take_host_bytes(int wait_ms);
    void wait_for_host(int wait_ms);
    void feed_uart();
    uint64_t cycles_per_frame() const;
    bool run_slice();  // false once the firmware has stopped or crashed
    void keep_stuck_bits();
    void leave_boot_section_watch();
    void dump_flash() const;
    long long ahead_of_wall_clock_us() const;

    ptyboard::PtyLine& line_;
    avr_t* avr_ = nullptr;
    avr_irq_t* uart_input_ = nullptr;
    bool uart_full_ = false;
    bool usart0_at_0xc0_ = false;
    uint64_t next_byte_cycle_ = 0;  // when the wire can bring the next byte
    ResetWire reset_wire_ = ResetWire::kLevel;
    std::vector<uint32_t> stuck_bits_;
    bool in_reset_ = false;
    Clock::time_point reset_ends_;  // the capacitor's pulse
    bool in_boot_section_ = false;  // since the last restart
    std::deque<uint8_t> to_board_;
    std::string to_host_;
    uint64_t origin_cycle_ = 0;
    Clock::time_point origin_time_;
    Clock::time_point next_dtr_look_;
    std::string flash_dump_;
};

}  // namespace avrboard
