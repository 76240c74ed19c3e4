#include "system_bootloader.h"

#include <optional>

namespace stm32boot {

namespace {

// The commands and their codes; each comes with its complement.
constexpr uint8_t kGet = 0x00;
constexpr uint8_t kGetVersion = 0x01;
constexpr uint8_t kGetId = 0x02;
constexpr uint8_t kReadMemory = 0x11;
constexpr uint8_t kGo = 0x21;
constexpr uint8_t kWriteMemory = 0x31;
constexpr uint8_t kErase = 0x43;
constexpr uint8_t kExtendedErase = 0x44;

constexpr uint8_t kGlobalErase = 0xFF;            // Erase's N for every page
constexpr unsigned kExtendedSpecial = 0xFFF0;     // Extended Erase's N from here: a special erase
constexpr unsigned kExtendedMassErase = 0xFFFF;
constexpr size_t kAddressBytes = 5;               // four, MSB first, and their XOR

uint8_t xor_of(const std::vector<uint8_t>& bytes, size_t from, size_t to)
{
    uint8_t sum = 0;
    for (size_t i = from; i < to; ++i) {
        sum ^= bytes[i];
    }
    return sum;
}

std::string as_text(std::initializer_list<uint8_t> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

void SystemBootloader::restart()
{
    synced_ = false;
    jumped_ = false;
    expect(1, &SystemBootloader::on_sync);
}

Reply SystemBootloader::feed(uint8_t byte)
{
    if (jumped_) {
        return {};
    }
    got_.push_back(byte);
    if (got_.size() < wanted_) {
        return {};
    }
    return (this->*step_)();
}

void SystemBootloader::expect(size_t count, Step step)
{
    got_.clear();
    wanted_ = count;
    step_ = step;
}

Reply SystemBootloader::nack()
{
    expect(2, &SystemBootloader::on_command);
    return {.bytes = as_text({kNack})};
}

Reply SystemBootloader::ack_then(size_t count, Step step)
{
    expect(count, step);
    return {.bytes = as_text({kAck})};
}

uint32_t SystemBootloader::address_in(size_t at) const
{
    return static_cast<uint32_t>(got_[at] << 24 | got_[at + 1] << 16 | got_[at + 2] << 8 | got_[at + 3]);
}

// Any other byte before it is no rate to measure, and is let go.
Reply SystemBootloader::on_sync()
{
    if (got_[0] != kSync) {
        expect(1, &SystemBootloader::on_sync);
        return {};
    }
    synced_ = true;
    return ack_then(2, &SystemBootloader::on_command);
}

Reply SystemBootloader::on_command()
{
    const uint8_t command = got_[0];
    if (got_[1] != static_cast<uint8_t>(~command)) {
        return nack();
    }
    const ChipModel& chip = memory_.chip();
    const uint8_t erase = chip.extended_erase ? kExtendedErase : kErase;
    switch (command) {
    case kGet: {
        const std::string commands = as_text({kGet, kGetVersion, kGetId, kReadMemory, kGo, kWriteMemory, erase});
        expect(2, &SystemBootloader::on_command);
        return {.bytes = as_text({kAck, static_cast<uint8_t>(commands.size()), chip.bootloader_version}) + commands +
                         as_text({kAck})};
    }
    case kGetVersion:
        expect(2, &SystemBootloader::on_command);
        return {.bytes = as_text({kAck, chip.bootloader_version, 0x00, 0x00, kAck})};
    case kGetId:
        expect(2, &SystemBootloader::on_command);
        return {.bytes = as_text({kAck, 0x01, static_cast<uint8_t>(chip.product_id >> 8),
                                  static_cast<uint8_t>(chip.product_id & 0xFF), kAck})};
    case kReadMemory:
        return ack_then(kAddressBytes, &SystemBootloader::on_read_address);
    case kGo:
        return ack_then(kAddressBytes, &SystemBootloader::on_go_address);
    case kWriteMemory:
        return ack_then(kAddressBytes, &SystemBootloader::on_write_address);
    case kErase:
    case kExtendedErase:
        if (command != erase) {
            return nack();
        }
        return command == kErase ? ack_then(1, &SystemBootloader::on_erase_count)
                                 : ack_then(2, &SystemBootloader::on_extended_count);
    default:
        return nack();
    }
}

Reply SystemBootloader::on_read_address()
{
    address_ = address_in(0);
    if (xor_of(got_, 0, 4) != got_[4] || !memory_.read(address_, 1)) {
        return nack();
    }
    return ack_then(2, &SystemBootloader::on_read_count);
}

Reply SystemBootloader::on_read_count()
{
    const uint8_t count = got_[0];
    const std::optional<std::vector<uint8_t>> bytes = memory_.read(address_, count + 1u);
    if (got_[1] != static_cast<uint8_t>(~count) || !bytes) {
        return nack();
    }
    expect(2, &SystemBootloader::on_command);
    return {.bytes = as_text({kAck}) + std::string(bytes->begin(), bytes->end())};
}

// Code runs from flash or RAM only.
Reply SystemBootloader::on_go_address()
{
    const uint32_t address = address_in(0);
    const ChipModel& chip = memory_.chip();
    const bool in_flash = address >= kFlashBase && address - kFlashBase < chip.flash_size;
    const bool in_ram = address >= kRamBase && address - kRamBase < chip.ram_size;
    if (xor_of(got_, 0, 4) != got_[4] || !(in_flash || in_ram)) {
        return nack();
    }
    jumped_ = true;
    go_address_ = address;
    return {.bytes = as_text({kAck})};
}

Reply SystemBootloader::on_write_address()
{
    address_ = address_in(0);
    if (xor_of(got_, 0, 4) != got_[4] || memory_.write(address_, {}) == WriteResult::kRefused) {
        return nack();
    }
    return ack_then(1, &SystemBootloader::on_write_count);
}

Reply SystemBootloader::on_write_count()
{
    count_ = got_[0];
    expect(count_ + 2, &SystemBootloader::on_write_data);  // N + 1 bytes and the checksum
    return {};
}

Reply SystemBootloader::on_write_data()
{
    const size_t size = count_ + 1;
    if ((xor_of(got_, 0, size) ^ count_) != got_[size]) {
        return nack();
    }
    const bool flash = address_ >= kFlashBase;
    const WriteResult result = memory_.write(address_, std::vector<uint8_t>(got_.begin(), got_.begin() + size));
    const auto busy = flash ? memory_.chip().halfword_program_time * static_cast<long>(size / 2)
                            : std::chrono::microseconds(0);
    Reply reply = result == WriteResult::kWritten ? ack_then(2, &SystemBootloader::on_command) : nack();
    reply.busy = busy;
    return reply;
}

Reply SystemBootloader::on_erase_count()
{
    count_ = got_[0];
    // The global erase's checksum is its complement; pages come N + 1 with their XOR.
    expect(count_ == kGlobalErase ? 1 : count_ + 2, &SystemBootloader::on_erase_pages);
    return {};
}

Reply SystemBootloader::on_erase_pages()
{
    const ChipModel& chip = memory_.chip();
    if (count_ == kGlobalErase) {
        if (got_[0] != 0x00) {
            return nack();
        }
        memory_.erase_all();
        Reply reply = ack_then(2, &SystemBootloader::on_command);
        reply.busy = chip.page_erase_time;
        return reply;
    }
    const size_t pages = count_ + 1;
    if ((xor_of(got_, 0, pages) ^ count_) != got_[pages]) {
        return nack();
    }
    for (size_t i = 0; i < pages; ++i) {
        if (got_[i] >= memory_.page_count()) {
            return nack();  // before any page is erased
        }
    }
    for (size_t i = 0; i < pages; ++i) {
        memory_.erase_page(got_[i]);
    }
    Reply reply = ack_then(2, &SystemBootloader::on_command);
    reply.busy = chip.page_erase_time * static_cast<long>(pages);
    return reply;
}

Reply SystemBootloader::on_extended_count()
{
    count_ = static_cast<unsigned>(got_[0] << 8 | got_[1]);
    // A special erase has only its checksum to follow; pages come N + 1, two bytes each, then the XOR.
    expect(count_ >= kExtendedSpecial ? 1 : (count_ + 1) * 2 + 1, &SystemBootloader::on_extended_pages);
    return {};
}

Reply SystemBootloader::on_extended_pages()
{
    const ChipModel& chip = memory_.chip();
    const uint8_t count_xor = static_cast<uint8_t>((count_ >> 8) ^ (count_ & 0xFF));
    if ((xor_of(got_, 0, got_.size() - 1) ^ count_xor) != got_.back()) {
        return nack();
    }
    if (count_ >= kExtendedSpecial) {
        if (count_ != kExtendedMassErase) {
            return nack();  // one bank: no bank erases
        }
        memory_.erase_all();
        Reply reply = ack_then(2, &SystemBootloader::on_command);
        reply.busy = chip.page_erase_time;
        return reply;
    }
    const size_t pages = count_ + 1;
    for (size_t i = 0; i < pages; ++i) {
        if (static_cast<unsigned>(got_[2 * i] << 8 | got_[2 * i + 1]) >= memory_.page_count()) {
            return nack();
        }
    }
    for (size_t i = 0; i < pages; ++i) {
        memory_.erase_page(static_cast<uint32_t>(got_[2 * i] << 8 | got_[2 * i + 1]));
    }
    Reply reply = ack_then(2, &SystemBootloader::on_command);
    reply.busy = chip.page_erase_time * static_cast<long>(pages);
    return reply;
}

}  // namespace stm32boot
