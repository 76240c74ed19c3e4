#pragma once
// The memory an STM32's system bootloader reaches: flash in pages (erased
// to 0xFF, programmed a half-word at a time, only where erased), RAM above
// what the bootloader keeps for itself, and the system memory and option
// bytes, which it reads but does not write.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace stm32boot {

struct ChipModel {
    uint16_t product_id;         // Get ID's answer
    uint8_t bootloader_version;  // 0x22: version 2.2
    bool extended_erase;         // Extended Erase (0x44) in place of Erase (0x43)
    uint32_t flash_size;
    uint32_t page_size;
    uint32_t ram_size;
    uint32_t ram_reserved;  // the bootloader's own, at the start of RAM
    uint32_t system_base;
    uint32_t system_size;
    uint8_t read_protection_off;  // the option byte RDP's value when unprotected
    std::chrono::microseconds page_erase_time;
    std::chrono::microseconds halfword_program_time;
};

constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kRamBase = 0x20000000;
constexpr uint32_t kOptionBase = 0x1FFFF800;
constexpr uint32_t kOptionSize = 16;

// The STM32F103x8/xB (medium density) as its reference manual, datasheet
// and AN2606 give it: 128 KiB of flash in 1 KiB pages, 20 KiB of RAM of
// which the bootloader keeps 512 bytes, bootloader version 2.2 with Erase;
// a page erases in 20 ms and a half-word programs in 52.5 us (typical).
extern const ChipModel kStm32f103;

enum class WriteResult { kWritten, kRefused, kNotErased };

class ChipMemory {
public:
    explicit ChipMemory(const ChipModel& chip);

    const ChipModel& chip() const { return chip_; }

    // `count` bytes from `address`, when they all lie in one memory.
    std::optional<std::vector<uint8_t>> read(uint32_t address, size_t count) const;

    // Writes to RAM or flash: refused outside them (the bootloader's RAM, the
    // system memory and option bytes included) and where the address or the
    // count is not a whole number of words. Flash takes a half-word only where
    // it is erased (0xFFFF) or to clear it (0x0000), and stops at the first
    // it can't take, as the chip's programming error does.
    WriteResult write(uint32_t address, const std::vector<uint8_t>& bytes);

    bool erase_page(uint32_t page);  // false: no such page
    void erase_all();
    uint32_t page_count() const { return chip_.flash_size / chip_.page_size; }

    // A bit of one flash byte that no longer programs: it reads 1 whatever is
    // written, as a worn cell does.
    void stick_bit(uint32_t address, uint8_t mask) { stuck_.push_back({address - kFlashBase, mask}); }

    const std::vector<uint8_t>& flash() const { return flash_; }

private:
    struct StuckBit {
        uint32_t address;  // from the flash's start
        uint8_t mask;
    };

    const ChipModel& chip_;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> ram_;
    std::vector<uint8_t> system_;
    std::vector<uint8_t> options_;
    std::vector<StuckBit> stuck_;
};

}  // namespace stm32boot
