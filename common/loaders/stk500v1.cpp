// optiboot and the older ATmegaBOOT (Uno, Nano, Pro Mini, Duemilanove): the
// STK500 protocol of Atmel's AVR061, each command ended by CRC_EOP and
// answered STK_INSYNC ... STK_OK.

#include "loaders/protocols.h"

namespace {

constexpr uint8_t kOk = 0x10;       // STK_OK
constexpr uint8_t kInSync = 0x14;   // STK_INSYNC
constexpr uint8_t kEndOfCommand = 0x20;  // CRC_EOP
constexpr uint8_t kGetSync = 0x30;
constexpr uint8_t kEnterProgramming = 0x50;
constexpr uint8_t kLeaveProgramming = 0x51;
constexpr uint8_t kLoadAddress = 0x55;
constexpr uint8_t kProgramPage = 0x64;
constexpr uint8_t kReadPage = 0x74;
constexpr uint8_t kReadSignature = 0x75;
constexpr uint8_t kFlashMemory = 'F';

// A bootloader just out of reset may miss the first tries; optiboot gives up
// and starts the application 1 s after the reset, ATmegaBOOT later.
constexpr int kSyncTries = 10;
constexpr int kSyncWaitMilliseconds = 150;
// READ_PAGE's count is 16 bits; optiboot and ATmegaBOOT read across pages.
constexpr size_t kMostRead = 256;
// A page write takes the chip about 4.5 ms; a read answers at once.
constexpr int kAnswerMilliseconds = 1000;
// Late answers to earlier, unanswered sync tries have come by then.
constexpr int kQuietAfterSyncMilliseconds = 20;

class Stk500v1 : public Bootloader {
public:
    explicit Stk500v1(LoaderLink& link) : link_(link) {}

    LoaderStatus sync() override
    {
        for (int tried = 0; tried < kSyncTries; ++tried) {
            link_.discard_input();
            if (command({kGetSync, kEndOfCommand}, nullptr, 0, kSyncWaitMilliseconds) == LoaderStatus::ok) {
                // The first try's answer can only be its own; a later one's
                // may be an earlier try's, come late, with its own still to come.
                if (tried == 0) {
                    return LoaderStatus::ok;
                }
                link_.clock().sleep(kQuietAfterSyncMilliseconds);
                link_.discard_input();
                if (command({kGetSync, kEndOfCommand}, nullptr, 0, kSyncWaitMilliseconds) == LoaderStatus::ok) {
                    return LoaderStatus::ok;
                }
            }
        }
        return LoaderStatus::no_sync;
    }
    int sync_tries() const override { return kSyncTries; }

    LoaderStatus identify(std::string& id, const Chip*& chip) override
    {
        uint8_t signature[3] = {};
        const LoaderStatus status = command({kReadSignature, kEndOfCommand}, signature, 3, kAnswerMilliseconds);
        if (status == LoaderStatus::ok) {
            id = signature_text(signature);
            chip = avr_chip_with_signature(signature);
        }
        return status;
    }

    size_t block_bytes(const Chip& chip) const override { return chip.page_bytes; }
    size_t read_bytes_most(const Chip&) const override { return kMostRead; }

    LoaderStatus prepare(const Chip&, const std::vector<FlashImage::Block>&) override
    {
        return command({kEnterProgramming, kEndOfCommand}, nullptr, 0, kAnswerMilliseconds);
    }

    // The address and the page go out together: the bootloader takes the
    // address at once, and waits for nothing before it reads the page's bytes.
    LoaderStatus write_block(const Chip&, const FlashImage::Block& block) override
    {
        std::vector<uint8_t> bytes = page_command(kProgramPage, block.bytes.size());
        bytes.insert(bytes.end() - 1, block.bytes.begin(), block.bytes.end());
        return after_address(block.address, bytes, nullptr, 0);
    }

    LoaderStatus read_block(const Chip&, uint32_t address, size_t count, std::vector<uint8_t>& into) override
    {
        into.assign(count, 0);
        return after_address(address, page_command(kReadPage, count), into.data(), count);
    }

    LoaderStatus finish(const Chip&) override
    {
        return command({kLeaveProgramming, kEndOfCommand}, nullptr, 0, kAnswerMilliseconds);
    }

private:
    // LOAD_ADDRESS (flash is addressed in 16-bit words) and `then` in one
    // write; the two answers in turn. A command is never sent while a page
    // is being written: the bootloader does not read the line meanwhile.
    LoaderStatus after_address(uint32_t address, const std::vector<uint8_t>& then, uint8_t* answer, size_t count)
    {
        const uint32_t word = address / 2;
        std::vector<uint8_t> bytes = {kLoadAddress, static_cast<uint8_t>(word & 0xFF),
                                      static_cast<uint8_t>(word >> 8 & 0xFF), kEndOfCommand};
        bytes.insert(bytes.end(), then.begin(), then.end());
        link_.send(bytes.data(), bytes.size());
        const LoaderStatus status = answered(nullptr, 0, kAnswerMilliseconds);
        return status == LoaderStatus::ok ? answered(answer, count, kAnswerMilliseconds) : status;
    }

    static std::vector<uint8_t> page_command(uint8_t command, size_t count)
    {
        return {command, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF), kFlashMemory,
                kEndOfCommand};
    }

    // Sends `bytes` and takes STK_INSYNC, `count` bytes of answer, STK_OK.
    LoaderStatus command(const std::vector<uint8_t>& bytes, uint8_t* answer, size_t count, int milliseconds)
    {
        link_.send(bytes.data(), bytes.size());
        return answered(answer, count, milliseconds);
    }

    LoaderStatus answered(uint8_t* answer, size_t count, int milliseconds)
    {
        const int first = link_.receive(milliseconds);
        if (first < 0) {
            return LoaderStatus::no_answer;
        }
        if (first != kInSync) {
            return LoaderStatus::refused;
        }
        for (size_t i = 0; i < count; ++i) {
            const int byte = link_.receive(milliseconds);
            if (byte < 0) {
                return LoaderStatus::no_answer;
            }
            answer[i] = static_cast<uint8_t>(byte);
        }
        const int last = link_.receive(milliseconds);
        if (last < 0) {
            return LoaderStatus::no_answer;
        }
        return last == kOk ? LoaderStatus::ok : LoaderStatus::refused;
    }

    LoaderLink& link_;
};

}  // namespace

std::unique_ptr<Bootloader> make_stk500v1(LoaderLink& link) { return std::make_unique<Stk500v1>(link); }
