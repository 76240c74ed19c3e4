#pragma once
// The STM32's system-memory bootloader on its USART, as ST's AN3155 gives
// it: the 0x7F that sets the rate, then commands of a byte and its
// complement, each answered ACK (0x79) or NACK (0x1F), with addresses and
// data checked by their XOR checksums. Fed one byte at a time; what it
// answers comes back with the time the chip spends before answering.

#include "chip_memory.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace stm32boot {

constexpr uint8_t kAck = 0x79;
constexpr uint8_t kNack = 0x1F;
constexpr uint8_t kSync = 0x7F;

struct Reply {
    std::string bytes;                    // to the host, in order
    std::chrono::microseconds busy{0};    // erasing or programming before the bytes go
};

class SystemBootloader {
public:
    explicit SystemBootloader(ChipMemory& memory) : memory_(memory) { restart(); }

    // Back to waiting for the 0x7F, as after a reset into the bootloader.
    void restart();
    Reply feed(uint8_t byte);

    bool synced() const { return synced_; }
    // Go was accepted: the bootloader has jumped there and hears no more.
    bool jumped() const { return jumped_; }
    uint32_t go_address() const { return go_address_; }

private:
    using Step = Reply (SystemBootloader::*)();

    void expect(size_t count, Step step);
    Reply nack();  // and back to waiting for a command
    Reply ack_then(size_t count, Step step);
    uint32_t address_in(size_t at) const;

    Reply on_sync();
    Reply on_command();
    Reply on_read_address();
    Reply on_read_count();
    Reply on_go_address();
    Reply on_write_address();
    Reply on_write_count();
    Reply on_write_data();
    Reply on_erase_count();
    Reply on_erase_pages();
    Reply on_extended_count();
    Reply on_extended_pages();

    ChipMemory& memory_;
    std::vector<uint8_t> got_;
    size_t wanted_ = 0;
    Step step_ = nullptr;
    bool synced_ = false;
    bool jumped_ = false;
    uint32_t address_ = 0;
    unsigned count_ = 0;  // the command's N, as it came
    uint32_t go_address_ = 0;
};

}  // namespace stm32boot
