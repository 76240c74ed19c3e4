#include "board_bridge.h"

#include "flash_images.h"

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <elf.h>

#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_elf.h>

namespace avrboard {

namespace {

constexpr int kDtrLookMilliseconds = 2;
constexpr size_t kHostBytesAhead = 64;          // read from the pty before the UART asks
constexpr int kInstructionsPerSlice = 2000;
constexpr long long kLagForgivenUs = 100000;    // further behind than this: a stall, not a debt
constexpr long long kAheadAllowedUs = 500;
constexpr unsigned kHeartbeatsPerSecond = 1000;
// 100 nF into RESET's 10 kOhm pull-up: back above the pin's threshold in
// about a time constant.
constexpr auto kCapacitorPulse = std::chrono::milliseconds(1);
// USART0 where the ATmega48 to 328 and 164 to 2560 have it (data addresses)
constexpr uint16_t kUcsr0A = 0xC0;
constexpr uint16_t kUcsr0C = 0xC2;
constexpr uint16_t kUbrr0L = 0xC4;
constexpr uint16_t kUbrr0H = 0xC5;
constexpr uint8_t kU2x0 = 0x02;
constexpr uint8_t kUpm01 = 0x20;
constexpr uint8_t kUsbs0 = 0x08;
constexpr const char* kUsart0AtC0[] = {"atmega48",  "atmega88",   "atmega168",  "atmega328",  "atmega328p",
                                       "atmega164", "atmega324",  "atmega644",  "atmega1284", "atmega1280",
                                       "atmega1281", "atmega2560"};
// simavr holds a received byte back for a while of its own: a byte may go
// in this many frames before its time on the wire, the average still the
// wire's.
constexpr uint64_t kFramesEarly = 1;
// MCUSR's bits
constexpr uint8_t kPowerOnReset = 0x01;   // PORF
constexpr uint8_t kExternalReset = 0x02;  // EXTRF

volatile std::sig_atomic_t stop_asked = 0;

// Simulated sleep costs no wall time inside simavr: the bridge paces the
// clock itself, between slices, where it can also move the host's bytes.
void skip_sleep(avr_t*, avr_cycle_count_t) {}

// A sleeping chip jumps to its next timer event; this one keeps each jump
// to a millisecond, so the bridge can wait it out against the wall clock.
avr_cycle_count_t heartbeat(avr_t* avr, avr_cycle_count_t when, void*)
{
    return when + avr->frequency / kHeartbeatsPerSecond;
}

// simavr's messages go to standard output, where the port's path must be
// the first line: only its errors are kept, on standard error.
void log_errors(avr_t*, const int level, const char* format, va_list arguments)
{
    if (level <= LOG_ERROR) {
        std::fputs("avrboard: ", stderr);
        std::vfprintf(stderr, format, arguments);
    }
}

bool is_elf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char magic[SELFMAG] = {};
    return file.read(magic, SELFMAG) && std::memcmp(magic, ELFMAG, SELFMAG) == 0;
}

}  // namespace

void BoardBridge::ask_to_stop()
{
    stop_asked = 1;
}

bool BoardBridge::load(const BoardSetup& setup)
{
    avr_global_logger_set(log_errors);
    avr_ = avr_make_mcu_by_name(setup.mcu.c_str());
    if (avr_ == nullptr) {
        std::fprintf(stderr, "avrboard: simavr knows no %s\n", setup.mcu.c_str());
        return false;
    }
    avr_init(avr_);
    avr_->log = LOG_ERROR;
    avr_->sleep = skip_sleep;
    avr_->frequency = static_cast<uint32_t>(setup.clock);
    if (!load_images(setup)) {
        return false;
    }
    avr_->codeend = avr_->flashend;  // code a bootloader writes runs too
    if (setup.boot_size > avr_->flashend || setup.boot_size % 2 != 0) {
        std::fprintf(stderr, "avrboard: no boot section of %u bytes in the %s's %u\n", setup.boot_size,
                     setup.mcu.c_str(), static_cast<unsigned>(avr_->flashend + 1));
        return false;
    }
    // As the BOOTRST fuse does: every reset starts the boot section.
    avr_->reset_pc = setup.boot_size == 0 ? 0 : avr_->flashend + 1 - setup.boot_size;
    reset_wire_ = setup.reset_wire;
    for (const char* mcu : kUsart0AtC0) {
        usart0_at_0xc0_ = usart0_at_0xc0_ || setup.mcu == mcu;
    }
    for (const uint32_t address : setup.stuck_bits) {
        if (address > avr_->flashend) {
            std::fprintf(stderr, "avrboard: no flash byte 0x%X in the %s\n", address, setup.mcu.c_str());
            return false;
        }
    }
    stuck_bits_ = setup.stuck_bits;

    // The bridge below is the UART's only peer: no console copy, no naps.
    uint32_t flags = 0;
    avr_ioctl(avr_, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~static_cast<uint32_t>(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
    avr_ioctl(avr_, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);

    uart_input_ = avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
    avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), on_uart_output, this);
    avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON), on_uart_xon, this);
    avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF), on_uart_xoff, this);
    restart(kPowerOnReset);
    return true;
}

// An ELF's EEPROM goes through simavr's loader; every image's flash is
// placed here, over an erased flash.
bool BoardBridge::load_images(const BoardSetup& setup)
{
    FlashImages flash(avr_->flashend + 1);
    for (const std::string& path : setup.images) {
        if (is_elf(path)) {
            elf_firmware_t firmware = {};
            if (elf_read_firmware(path.c_str(), &firmware) != 0) {
                std::fprintf(stderr, "avrboard: can't read %s\n", path.c_str());
                return false;
            }
            firmware.frequency = avr_->frequency;
            avr_load_firmware(avr_, &firmware);
        }
        if (!flash.place_file(path)) {
            std::fprintf(stderr, "avrboard: %s\n", flash.error().c_str());
            return false;
        }
    }
    std::memcpy(avr_->flash, flash.bytes().data(), flash.bytes().size());
    return true;
}

void BoardBridge::on_uart_output(avr_irq_t*, uint32_t value, void* param)
{
    static_cast<BoardBridge*>(param)->to_host_.push_back(static_cast<char>(value & 0xFF));
}

void BoardBridge::on_uart_xon(avr_irq_t*, uint32_t, void* param)
{
    static_cast<BoardBridge*>(param)->uart_full_ = false;
}

void BoardBridge::on_uart_xoff(avr_irq_t*, uint32_t, void* param)
{
    static_cast<BoardBridge*>(param)->uart_full_ = true;
}

// Like the chip's, MCUSR keeps the causes the firmware has not cleared.
void BoardBridge::restart(uint8_t reset_cause)
{
    const avr_io_addr_t mcusr = avr_->reset_flags.extrf.reg;
    const uint8_t causes = mcusr != 0 ? avr_->data[mcusr] : 0;
    avr_reset(avr_);
    if (mcusr != 0) {
        avr_->data[mcusr] = static_cast<uint8_t>(causes | reset_cause);
    }
    avr_->pc = avr_->reset_pc;
    avr_->state = cpu_Running;  // also after the firmware had stopped
    avr_cycle_timer_cancel(avr_, heartbeat, nullptr);
    avr_cycle_timer_register(avr_, avr_->frequency / kHeartbeatsPerSecond, heartbeat, nullptr);
    uart_full_ = false;
    next_byte_cycle_ = 0;
    in_boot_section_ = avr_->reset_pc != 0;
    to_host_.clear();
    origin_cycle_ = avr_->cycle;
    origin_time_ = Clock::now();
}

// Straight, DTR raised holds the chip in reset and dropped starts it again;
// through the capacitor, raising it resets the chip for a moment.
void BoardBridge::follow_dtr(ptyboard::DtrWire& dtr)
{
    const Clock::time_point now = Clock::now();
    if (now < next_dtr_look_) {
        return;
    }
    next_dtr_look_ = now + std::chrono::milliseconds(kDtrLookMilliseconds);
    for (const ptyboard::DtrEdge edge : dtr.poll()) {
        const bool raised = edge == ptyboard::DtrEdge::kAsserted;
        if (reset_wire_ == ResetWire::kLevel) {
            in_reset_ = raised;
            if (!in_reset_) {
                dump_flash();
                restart(kExternalReset);
            }
        } else if (raised) {
            in_reset_ = true;
            reset_ends_ = now + kCapacitorPulse;
        }
    }
    if (reset_wire_ == ResetWire::kCapacitor && in_reset_ && now >= reset_ends_) {
        in_reset_ = false;
        dump_flash();
        restart(kExternalReset);
    }
}

// Reads what the host has sent, up to a UART's worth ahead; the rest stays
// in the pty, so a board that does not read holds the host back.
void BoardBridge::take_host_bytes(int wait_ms)
{
    while (to_board_.size() < kHostBytesAhead) {
        const int byte = line_.receive(wait_ms);
        if (byte < 0) {
            return;
        }
        wait_ms = 0;
        if (!in_reset_) {  // a chip held in reset hears nothing
            to_board_.push_back(static_cast<uint8_t>(byte));
        }
    }
}

// Lets the wall clock catch up, taking the host's bytes as they come.
void BoardBridge::wait_for_host(int wait_ms)
{
    if (to_board_.size() < kHostBytesAhead) {
        take_host_bytes(wait_ms);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    }
}

// The cycles one frame takes at the rate and framing in USART0's registers
// (start bit, data bits, parity, stop bits); 0 where they are not known.
uint64_t BoardBridge::cycles_per_frame() const
{
    if (!usart0_at_0xc0_) {
        return 0;
    }
    const uint8_t* data = avr_->data;
    const unsigned divisor = static_cast<unsigned>((data[kUbrr0H] & 0x0F) << 8 | data[kUbrr0L]) + 1;
    const unsigned clocks_per_bit = (data[kUcsr0A] & kU2x0) != 0 ? 8 : 16;
    const uint8_t framing = data[kUcsr0C];
    const unsigned bits = 1 + (5 + ((framing >> 1) & 0x03)) + ((framing & kUpm01) != 0 ? 1 : 0) +
                          ((framing & kUsbs0) != 0 ? 2 : 1);
    return static_cast<uint64_t>(bits) * clocks_per_bit * divisor;
}

// No faster than the wire: a byte a frame, at the chip's own rate (simavr
// alone hands a waiting byte over sooner).
void BoardBridge::feed_uart()
{
    const uint64_t frame = cycles_per_frame();
    if (next_byte_cycle_ + frame < avr_->cycle) {
        next_byte_cycle_ = avr_->cycle;  // the line was idle
    }
    while (!to_board_.empty() && !uart_full_ && avr_->cycle + kFramesEarly * frame >= next_byte_cycle_) {
        const uint8_t byte = to_board_.front();
        to_board_.pop_front();
        avr_raise_irq(uart_input_, byte);
        next_byte_cycle_ += frame;
    }
}

// A worn cell: whatever the last slice's SPM wrote, bit 0 reads 1 (erased).
void BoardBridge::keep_stuck_bits()
{
    for (const uint32_t address : stuck_bits_) {
        avr_->flash[address] |= 0x01;
    }
}

// Ends early at a sleep, whose jump the wall clock must catch up with first.
bool BoardBridge::run_slice()
{
    keep_stuck_bits();
    for (int i = 0; i < kInstructionsPerSlice; ++i) {
        const int state = avr_run(avr_);
        if (state == cpu_Done || state == cpu_Crashed) {
            return false;
        }
        if (state == cpu_Sleeping) {
            return true;
        }
    }
    return true;
}

// A bootloader starts what it flashed with a jump, not a reset: the dump
// then holds what runs.
void BoardBridge::leave_boot_section_watch()
{
    if (in_boot_section_ && avr_->pc < avr_->reset_pc) {
        in_boot_section_ = false;
        keep_stuck_bits();  // as the next slice would find it
        dump_flash();
    }
}

void BoardBridge::dump_flash() const
{
    if (flash_dump_.empty()) {
        return;
    }
    std::FILE* file = std::fopen(flash_dump_.c_str(), "wb");
    const size_t size = avr_->flashend + 1;
    if (file == nullptr || std::fwrite(avr_->flash, 1, size, file) != size || std::fclose(file) != 0) {
        std::fprintf(stderr, "avrboard: can't write the flash to %s\n", flash_dump_.c_str());
    }
}

long long BoardBridge::ahead_of_wall_clock_us() const
{
    const long long simulated_us =
        static_cast<long long>((avr_->cycle - origin_cycle_) * 1000000ULL / avr_->frequency);
    const long long wall_us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin_time_).count();
    return simulated_us - wall_us;
}

void BoardBridge::run(ptyboard::DtrWire& dtr)
{
    while (stop_asked == 0) {
        follow_dtr(dtr);
        if (in_reset_) {
            to_board_.clear();
            wait_for_host(kDtrLookMilliseconds);
            continue;
        }
        // No slice starts while simulated time is ahead of the wall clock.
        const long long ahead = ahead_of_wall_clock_us();
        if (ahead < -kLagForgivenUs) {
            origin_cycle_ = avr_->cycle;  // the process was held up: start counting again
            origin_time_ = Clock::now();
        } else if (ahead > kAheadAllowedUs) {
            wait_for_host(static_cast<int>(std::min<long long>((ahead + 999) / 1000, kDtrLookMilliseconds)));
            continue;
        }
        take_host_bytes(0);
        feed_uart();
        const bool running = run_slice();
        leave_boot_section_watch();
        if (!to_host_.empty()) {
            line_.send(to_host_);
            to_host_.clear();
        }
        if (!running) {  // stopped for good (or crashed) until the next reset
            wait_for_host(kDtrLookMilliseconds);
        }
    }
    dump_flash();
}

}  // namespace avrboard
