#include "chip_memory.h"

namespace stm32boot {

using std::chrono::microseconds;

const ChipModel kStm32f103 = {
    .product_id = 0x410,
    .bootloader_version = 0x22,
    .extended_erase = false,
    .flash_size = 128 * 1024,
    .page_size = 1024,
    .ram_size = 20 * 1024,
    .ram_reserved = 512,
    .system_base = 0x1FFFF000,
    .system_size = 2048,
    .read_protection_off = 0xA5,
    .page_erase_time = microseconds(20000),
    .halfword_program_time = microseconds(52),
};

namespace {

constexpr uint8_t kErased = 0xFF;
constexpr uint32_t kWord = 4;

bool inside(uint32_t address, size_t count, uint32_t base, size_t size)
{
    return address >= base && address - base <= size && count <= size - (address - base);
}

}  // namespace

ChipMemory::ChipMemory(const ChipModel& chip)
    : chip_(chip),
      flash_(chip.flash_size, kErased),
      ram_(chip.ram_size, 0),
      system_(chip.system_size, 0),
      options_(kOptionSize, 0)
{
    // Each option byte is followed by its complement: read protection off,
    // the user bits and data bytes unprogrammed, no page write protected.
    for (uint32_t i = 0; i < kOptionSize; i += 2) {
        options_[i] = i == 0 ? chip.read_protection_off : 0xFF;
        options_[i + 1] = static_cast<uint8_t>(~options_[i]);
    }
}

std::optional<std::vector<uint8_t>> ChipMemory::read(uint32_t address, size_t count) const
{
    const struct {
        uint32_t base;
        const std::vector<uint8_t>& bytes;
    } memories[] = {
        {kFlashBase, flash_}, {kRamBase, ram_}, {chip_.system_base, system_}, {kOptionBase, options_}};
    for (const auto& memory : memories) {
        if (inside(address, count, memory.base, memory.bytes.size())) {
            const auto from = memory.bytes.begin() + (address - memory.base);
            return std::vector<uint8_t>(from, from + static_cast<long>(count));
        }
    }
    return std::nullopt;
}

WriteResult ChipMemory::write(uint32_t address, const std::vector<uint8_t>& bytes)
{
    if (address % kWord != 0 || bytes.size() % kWord != 0) {
        return WriteResult::kRefused;
    }
    const uint32_t ram_start = kRamBase + chip_.ram_reserved;
    if (inside(address, bytes.size(), ram_start, chip_.ram_size - chip_.ram_reserved)) {
        std::copy(bytes.begin(), bytes.end(), ram_.begin() + (address - kRamBase));
        return WriteResult::kWritten;
    }
    if (!inside(address, bytes.size(), kFlashBase, flash_.size())) {
        return WriteResult::kRefused;
    }
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const uint32_t at = address - kFlashBase + static_cast<uint32_t>(i);
        const bool erased = flash_[at] == kErased && flash_[at + 1] == kErased;
        const bool clearing = bytes[i] == 0 && bytes[i + 1] == 0;
        if (!erased && !clearing) {
            return WriteResult::kNotErased;
        }
        flash_[at] = bytes[i];
        flash_[at + 1] = bytes[i + 1];
        for (const StuckBit& stuck : stuck_) {
            if (stuck.address == at || stuck.address == at + 1) {
                flash_[stuck.address] |= stuck.mask;
            }
        }
    }
    return WriteResult::kWritten;
}

bool ChipMemory::erase_page(uint32_t page)
{
    if (page >= page_count()) {
        return false;
    }
    std::fill_n(flash_.begin() + page * chip_.page_size, chip_.page_size, kErased);
    return true;
}

void ChipMemory::erase_all()
{
    std::fill(flash_.begin(), flash_.end(), kErased);
}

}  // namespace stm32boot
