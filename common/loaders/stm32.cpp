// The STM32 system-memory bootloader over a USART, as ST's AN3155 gives it:
// 0x7F for the baud rate, then commands sent with their complement, each
// step answered ACK (0x79) or NACK (0x1F), addresses and data closed by an
// XOR checksum. The line runs 8E1.

#include "loaders/protocols.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

constexpr uint8_t kAutobaud = 0x7F;
constexpr uint8_t kAck = 0x79;
constexpr uint8_t kNack = 0x1F;
constexpr uint8_t kGet = 0x00;
constexpr uint8_t kGetId = 0x02;
constexpr uint8_t kReadMemory = 0x11;
constexpr uint8_t kGo = 0x21;
constexpr uint8_t kWriteMemory = 0x31;
constexpr uint8_t kErase = 0x43;
constexpr uint8_t kExtendedErase = 0x44;

// Write Memory and Read Memory carry at most 256 bytes, a multiple of 4 for a write.
constexpr size_t kBlockBytes = 256;
constexpr int kSyncTries = 10;
constexpr int kSyncWaitMilliseconds = 200;
constexpr int kAnswerMilliseconds = 1000;
// A page's erase takes tens of milliseconds; the whole image's pages go in one command.
constexpr int kEraseMillisecondsPerPage = 100;
constexpr int kEraseMilliseconds = 5000;

class Stm32 : public Bootloader {
public:
    explicit Stm32(LoaderLink& link) : link_(link) {}

    // A bootloader that has its rate already takes 0x7F as a command it
    // does not know: NACK, in sync all the same.
    LoaderStatus sync() override
    {
        for (int tried = 0; tried < kSyncTries; ++tried) {
            link_.discard_input();
            send({kAutobaud});
            const int answer = link_.receive(kSyncWaitMilliseconds);
            if (answer == kAck || answer == kNack) {
                return LoaderStatus::ok;
            }
        }
        return LoaderStatus::no_sync;
    }
    int sync_tries() const override { return kSyncTries; }

    // Get for the erase command it takes, then Get ID.
    LoaderStatus identify(std::string& id, const Chip*& chip) override
    {
        std::vector<uint8_t> commands;
        LoaderStatus status = listing(kGet, commands);
        if (status != LoaderStatus::ok) {
            return status;
        }
        extended_erase_ = commands.size() > 1 &&
                          std::find(commands.begin() + 1, commands.end(), kExtendedErase) != commands.end();
        std::vector<uint8_t> product;
        if ((status = listing(kGetId, product)) != LoaderStatus::ok) {
            return status;
        }
        if (product.size() < 2) {
            return LoaderStatus::refused;
        }
        const uint16_t product_id = static_cast<uint16_t>(product[0] << 8 | product[1]);
        char text[16];
        std::snprintf(text, sizeof text, "0x%03X", product_id);
        id = text;
        chip = stm32_chip_with_id(product_id);
        return LoaderStatus::ok;
    }

    size_t block_bytes(const Chip&) const override { return kBlockBytes; }

    // Only the pages the image's blocks fall in are erased.
    LoaderStatus prepare(const Chip& chip, const std::vector<FlashImage::Block>& blocks) override
    {
        std::set<uint32_t> pages;
        for (const FlashImage::Block& block : blocks) {
            const uint32_t first = (block.address - chip.flash_base) / chip.page_bytes;
            const uint32_t last = (block.address + static_cast<uint32_t>(block.bytes.size()) - 1 - chip.flash_base) /
                                  chip.page_bytes;
            for (uint32_t page = first; page <= last; ++page) {
                pages.insert(page);
            }
        }
        LoaderStatus status = command(extended_erase_ ? kExtendedErase : kErase);
        if (status != LoaderStatus::ok) {
            return status;
        }
        std::vector<uint8_t> list;
        const size_t count = pages.size() - 1;
        if (extended_erase_) {
            list = {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF)};
            for (uint32_t page : pages) {
                list.push_back(static_cast<uint8_t>(page >> 8));
                list.push_back(static_cast<uint8_t>(page & 0xFF));
            }
        } else {
            if (pages.size() > 255 || *pages.rbegin() > 0xFF) {
                return LoaderStatus::refused;
            }
            list.push_back(static_cast<uint8_t>(count));
            list.insert(list.end(), pages.begin(), pages.end());
        }
        list.push_back(checksum(list));
        send(list);
        return acknowledged(kEraseMilliseconds + kEraseMillisecondsPerPage * static_cast<int>(pages.size()));
    }

    LoaderStatus write_block(const Chip&, const FlashImage::Block& block) override
    {
        LoaderStatus status = command(kWriteMemory);
        if (status == LoaderStatus::ok) {
            status = address(block.address);
        }
        if (status != LoaderStatus::ok) {
            return status;
        }
        std::vector<uint8_t> data = {static_cast<uint8_t>(block.bytes.size() - 1)};
        data.insert(data.end(), block.bytes.begin(), block.bytes.end());
        data.push_back(checksum(data));
        send(data);
        return acknowledged(kAnswerMilliseconds);
    }

    LoaderStatus read_block(const Chip&, uint32_t at, size_t count, std::vector<uint8_t>& into) override
    {
        LoaderStatus status = command(kReadMemory);
        if (status == LoaderStatus::ok) {
            status = address(at);
        }
        if (status != LoaderStatus::ok) {
            return status;
        }
        const uint8_t last = static_cast<uint8_t>(count - 1);
        send({last, static_cast<uint8_t>(~last)});
        if ((status = acknowledged(kAnswerMilliseconds)) != LoaderStatus::ok) {
            return status;
        }
        into.clear();
        for (size_t i = 0; i < count; ++i) {
            const int byte = link_.receive(kAnswerMilliseconds);
            if (byte < 0) {
                return LoaderStatus::no_answer;
            }
            into.push_back(static_cast<uint8_t>(byte));
        }
        return LoaderStatus::ok;
    }

    // Go to the start of the flash: the application's vector table.
    LoaderStatus finish(const Chip& chip) override
    {
        const LoaderStatus status = command(kGo);
        return status == LoaderStatus::ok ? address(chip.flash_base) : status;
    }

private:
    void send(const std::vector<uint8_t>& bytes) { link_.send(bytes.data(), bytes.size()); }

    static uint8_t checksum(const std::vector<uint8_t>& bytes)
    {
        uint8_t sum = 0;
        for (uint8_t byte : bytes) {
            sum ^= byte;
        }
        return sum;
    }

    LoaderStatus acknowledged(int milliseconds)
    {
        const int answer = link_.receive(milliseconds);
        if (answer < 0) {
            return LoaderStatus::no_answer;
        }
        return answer == kAck ? LoaderStatus::ok : LoaderStatus::refused;
    }

    LoaderStatus command(uint8_t code)
    {
        send({code, static_cast<uint8_t>(~code)});
        return acknowledged(kAnswerMilliseconds);
    }

    LoaderStatus address(uint32_t at)
    {
        std::vector<uint8_t> bytes = {static_cast<uint8_t>(at >> 24), static_cast<uint8_t>(at >> 16 & 0xFF),
                                      static_cast<uint8_t>(at >> 8 & 0xFF), static_cast<uint8_t>(at & 0xFF)};
        bytes.push_back(checksum(bytes));
        send(bytes);
        return acknowledged(kAnswerMilliseconds);
    }

    // Get and Get ID: ACK, a count N, N + 1 bytes, ACK.
    LoaderStatus listing(uint8_t code, std::vector<uint8_t>& bytes)
    {
        LoaderStatus status = command(code);
        if (status != LoaderStatus::ok) {
            return status;
        }
        const int count = link_.receive(kAnswerMilliseconds);
        if (count < 0) {
            return LoaderStatus::no_answer;
        }
        bytes.clear();
        for (int i = 0; i <= count; ++i) {
            const int byte = link_.receive(kAnswerMilliseconds);
            if (byte < 0) {
                return LoaderStatus::no_answer;
            }
            bytes.push_back(static_cast<uint8_t>(byte));
        }
        return acknowledged(kAnswerMilliseconds);
    }

    LoaderLink& link_;
    bool extended_erase_ = false;
};

}  // namespace

std::unique_ptr<Bootloader> make_stm32(LoaderLink& link) { return std::make_unique<Stm32>(link); }
