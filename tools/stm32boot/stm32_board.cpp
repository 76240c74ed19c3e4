#include "stm32_board.h"

#include <algorithm>
#include <bitset>
#include <csignal>
#include <cstdio>
#include <termios.h>
#include <thread>

namespace stm32boot {

namespace {

constexpr int kLineLookMilliseconds = 2;
constexpr size_t kSendChunk = 16;  // bytes written at once, each chunk at its wire time
// Start, eight data bits, parity, stop: what an 8E1 byte takes on the wire.
constexpr unsigned kBitsPerByte = 11;
constexpr unsigned kRateBeforeAnyFrame = 115200;
// The application speaks this long after it starts, as one that sets its
// clocks up first would; a host that leaves at once (stm32flash after Go)
// has closed the port by then, instead of flushing the greeting away.
constexpr auto kApplicationStartup = std::chrono::milliseconds(100);

volatile std::sig_atomic_t stop_asked = 0;

uint32_t crc32_of(const std::vector<uint8_t>& bytes, size_t size)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

}  // namespace

Stm32Board::Stm32Board(ptyboard::PtyLine& line, ChipMemory& memory, BoardWiring wiring, std::string record_path)
    : line_(line), memory_(memory), bootloader_(memory), wiring_(wiring), watch_(std::move(record_path))
{
}

void Stm32Board::ask_to_stop()
{
    stop_asked = 1;
}

bool Stm32Board::level(const LineWire& wire) const
{
    return wire.bit != 0 && ((lines_ & wire.bit) != 0) != wire.inverted;
}

// Reset held while its line is active; released, the chip starts as BOOT0
// says. The host's framing is taken as it sets it.
void Stm32Board::follow_lines()
{
    for (const ptyboard::ModemEvent& event : watch_.poll()) {
        if (event.change == "FRAME") {
            frame_ = event.duration;
            continue;
        }
        if (event.change == "SET" || event.change == "CLR") {
            lines_ = event.set ? (lines_ | event.bits) : (lines_ & ~event.bits);
        }
        const bool held = level(wiring_.reset);
        if (held && mode_ != Mode::kHeldInReset) {
            mode_ = Mode::kHeldInReset;
        } else if (!held && mode_ == Mode::kHeldInReset) {
            start();
        }
    }
}

void Stm32Board::start()
{
    greeting_.clear();
    const bool boot0_high = wiring_.boot0.bit == 0 || level(wiring_.boot0);
    if (boot0_high) {
        bootloader_.restart();
        synced_rate_ = 0;
        mode_ = Mode::kBootloader;
    } else {
        start_application();
    }
}

// A byte as the chip's USART receives it in 8E1: from an 8N1 host the stop
// bit stands where the parity bit should, which is right only for bytes
// with an odd number of ones; from an 8O1 host never. Wrong, the byte is
// lost (a parity error).
bool Stm32Board::frame_is_even_parity(uint8_t byte)
{
    if (frame_ < 0) {
        if (!told_unrecorded_) {
            std::fputs("stm32boot: the host's framing is not recorded (MODEM_RECORD_FRAMES=1): parity not checked\n",
                       stderr);
            told_unrecorded_ = true;
        }
        return true;
    }
    const unsigned frame = static_cast<unsigned>(frame_);
    if ((frame & CSIZE) != CS8 || (frame & PARODD) != 0) {
        return false;
    }
    return (frame & PARENB) != 0 || std::bitset<8>(byte).count() % 2 == 1;
}

std::chrono::steady_clock::duration Stm32Board::byte_time() const
{
    const unsigned rate = line_.host_rate() != 0 ? line_.host_rate() : kRateBeforeAnyFrame;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(1000000ULL * kBitsPerByte / rate));
}

// The wire carries a byte at a time: `bytes` more end when it is free again.
void Stm32Board::wait_for_wire(size_t bytes, Clock::time_point& free_at)
{
    const Clock::time_point now = Clock::now();
    free_at = std::max(free_at, now) + byte_time() * static_cast<long>(bytes);
    if (free_at - now > std::chrono::milliseconds(1)) {
        std::this_thread::sleep_until(free_at);  // not for each byte: a sleep costs more than one takes
    }
}

void Stm32Board::send_paced(const std::string& bytes)
{
    for (size_t at = 0; at < bytes.size(); at += kSendChunk) {
        const std::string chunk = bytes.substr(at, kSendChunk);
        line_.send(chunk);
        wait_for_wire(chunk.size(), send_free_);
    }
}

void Stm32Board::take(uint8_t byte)
{
    if (mode_ == Mode::kApplication) {
        send_paced(std::string(1, static_cast<char>(byte)));
        return;
    }
    wait_for_wire(1, receive_free_);
    const unsigned rate = line_.host_rate();
    if (!frame_is_even_parity(byte) || (synced_rate_ != 0 && rate != synced_rate_)) {
        return;
    }
    const bool was_synced = bootloader_.synced();
    const Reply reply = bootloader_.feed(byte);
    if (!was_synced && bootloader_.synced()) {
        synced_rate_ = rate;  // the rate the 0x7F was measured at
    }
    if (reply.busy.count() > 0) {
        std::this_thread::sleep_for(reply.busy);
    }
    send_paced(reply.bytes);
    if (bootloader_.jumped()) {
        start_application();
    }
}

// What the application says: how much of flash it finds written and its
// CRC-32 (zlib's), so a host sees what it flashed arrive whole.
void Stm32Board::start_application()
{
    mode_ = Mode::kApplication;
    dump_flash();
    const std::vector<uint8_t>& flash = memory_.flash();
    const auto last = std::find_if(flash.rbegin(), flash.rend(), [](uint8_t byte) { return byte != 0xFF; });
    const size_t size = static_cast<size_t>(flash.rend() - last);
    if (size == 0) {
        return;  // a blank chip runs nothing
    }
    char greeting[64];
    std::snprintf(greeting, sizeof greeting, "app: %zu bytes, crc32 0x%08X\r\n", size, crc32_of(flash, size));
    greeting_ = greeting;
    greeting_at_ = Clock::now() + kApplicationStartup;
}

void Stm32Board::greet_when_due()
{
    if (!greeting_.empty() && mode_ == Mode::kApplication && Clock::now() >= greeting_at_) {
        send_paced(greeting_);
        greeting_.clear();
    }
}

void Stm32Board::dump_flash() const
{
    if (flash_dump_.empty()) {
        return;
    }
    std::FILE* file = std::fopen(flash_dump_.c_str(), "wb");
    const std::vector<uint8_t>& flash = memory_.flash();
    if (file == nullptr || std::fwrite(flash.data(), 1, flash.size(), file) != flash.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "stm32boot: can't write the flash to %s\n", flash_dump_.c_str());
    }
}

void Stm32Board::run()
{
    // Powered on with every line dropped.
    if (!level(wiring_.reset)) {
        start();
    }
    Clock::time_point next_look;
    while (stop_asked == 0) {
        if (Clock::now() >= next_look) {
            follow_lines();
            next_look = Clock::now() + std::chrono::milliseconds(kLineLookMilliseconds);
        }
        greet_when_due();
        const int byte = line_.receive(kLineLookMilliseconds);
        if (byte < 0) {
            continue;
        }
        follow_lines();  // the host sets the line before it writes
        if (mode_ != Mode::kHeldInReset) {
            take(static_cast<uint8_t>(byte));
        }
    }
    dump_flash();
}

}  // namespace stm32boot
