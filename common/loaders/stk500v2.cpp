// The Mega 2560's bootloader: the STK500v2 messages of Atmel's AVR068, each
// framed as MESSAGE_START, a sequence number, a 16-bit size, TOKEN, the body
// and an XOR checksum, answered in the same frame with the same number.

#include "loaders/protocols.h"

namespace {

constexpr uint8_t kMessageStart = 0x1B;
constexpr uint8_t kToken = 0x0E;
constexpr uint8_t kStatusOk = 0x00;  // STATUS_CMD_OK
constexpr uint8_t kSignOn = 0x01;
constexpr uint8_t kLoadAddress = 0x06;
constexpr uint8_t kEnterProgrammingIsp = 0x10;
constexpr uint8_t kLeaveProgrammingIsp = 0x11;
constexpr uint8_t kProgramFlashIsp = 0x13;
constexpr uint8_t kReadFlashIsp = 0x14;
constexpr uint8_t kReadSignatureIsp = 0x1B;
// CMD_LOAD_ADDRESS: bit 31 tells that the flash is larger than 64 KiB.
constexpr uint32_t kExtendedAddress = 0x80000000;

// AVR068's parameters for the ISP commands a bootloader takes as they are:
// timeout, stabDelay, cmdexeDelay, synchLoops, byteDelay, pollValue,
// pollIndex and "Programming Enable".
constexpr uint8_t kEnterParameters[] = {200, 100, 25, 32, 0, 0x53, 3, 0xAC, 0x53, 0x00, 0x00};
// Page mode, write the page at the end; delay; Load Program Memory Page,
// Write Program Memory Page, Read Program Memory; no polling.
constexpr uint8_t kPageWriteParameters[] = {0xC1, 10, 0x40, 0x4C, 0x20, 0x00, 0x00};
constexpr uint8_t kReadProgramMemory = 0x20;
constexpr uint8_t kReadSignatureByte = 0x30;

constexpr int kSyncTries = 10;
constexpr int kSyncWaitMilliseconds = 200;
constexpr int kAnswerMilliseconds = 1000;
// The largest body this loader sends or takes (a page of 256 and its header).
constexpr size_t kMostBody = 300;

class Stk500v2 : public Bootloader {
public:
    explicit Stk500v2(LoaderLink& link) : link_(link) {}

    LoaderStatus sync() override
    {
        std::vector<uint8_t> answer;
        for (int tried = 0; tried < kSyncTries; ++tried) {
            link_.discard_input();
            if (exchange({kSignOn}, answer, kSyncWaitMilliseconds) == LoaderStatus::ok) {
                return LoaderStatus::ok;
            }
        }
        return LoaderStatus::no_sync;
    }
    int sync_tries() const override { return kSyncTries; }

    LoaderStatus identify(std::string& id, const Chip*& chip) override
    {
        uint8_t signature[3] = {};
        std::vector<uint8_t> answer;
        for (uint8_t i = 0; i < 3; ++i) {
            const LoaderStatus status =
                exchange({kReadSignatureIsp, 4, kReadSignatureByte, 0x00, i, 0x00}, answer, kAnswerMilliseconds);
            if (status != LoaderStatus::ok) {
                return status;
            }
            if (answer.size() < 3) {
                return LoaderStatus::refused;
            }
            signature[i] = answer[2];
        }
        id = signature_text(signature);
        chip = avr_chip_with_signature(signature);
        return LoaderStatus::ok;
    }

    size_t block_bytes(const Chip& chip) const override { return chip.page_bytes; }

    LoaderStatus prepare(const Chip&, const std::vector<FlashImage::Block>&) override
    {
        std::vector<uint8_t> body = {kEnterProgrammingIsp};
        body.insert(body.end(), std::begin(kEnterParameters), std::end(kEnterParameters));
        std::vector<uint8_t> answer;
        return exchange(body, answer, kAnswerMilliseconds);
    }

    LoaderStatus write_block(const Chip& chip, const FlashImage::Block& block) override
    {
        if (const LoaderStatus status = at_address(chip, block.address); status != LoaderStatus::ok) {
            return status;
        }
        std::vector<uint8_t> body = {kProgramFlashIsp, static_cast<uint8_t>(block.bytes.size() >> 8),
                                     static_cast<uint8_t>(block.bytes.size() & 0xFF)};
        body.insert(body.end(), std::begin(kPageWriteParameters), std::end(kPageWriteParameters));
        body.insert(body.end(), block.bytes.begin(), block.bytes.end());
        std::vector<uint8_t> answer;
        return moved_on(exchange(body, answer, kAnswerMilliseconds), block.bytes.size());
    }

    LoaderStatus read_block(const Chip& chip, uint32_t address, size_t count, std::vector<uint8_t>& into) override
    {
        if (const LoaderStatus status = at_address(chip, address); status != LoaderStatus::ok) {
            return status;
        }
        std::vector<uint8_t> answer;
        const LoaderStatus status = moved_on(
            exchange({kReadFlashIsp, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF),
                      kReadProgramMemory},
                     answer, kAnswerMilliseconds),
            count);
        // The answer: the command, STATUS_CMD_OK, the bytes, STATUS_CMD_OK.
        if (status != LoaderStatus::ok) {
            return status;
        }
        if (answer.size() != count + 3 || answer.back() != kStatusOk) {
            return LoaderStatus::refused;
        }
        into.assign(answer.begin() + 2, answer.end() - 1);
        return LoaderStatus::ok;
    }

    LoaderStatus finish(const Chip&) override
    {
        std::vector<uint8_t> answer;
        return exchange({kLeaveProgrammingIsp, 1, 1}, answer, kAnswerMilliseconds);
    }

private:
    // Each page written or read moves the bootloader's address on past it
    // (AVR068), so an address is loaded only where a block does not follow
    // the last one: one round trip a page instead of two.
    LoaderStatus at_address(const Chip& chip, uint32_t address)
    {
        if (counter_known_ && counter_ == address) {
            return LoaderStatus::ok;
        }
        counter_known_ = false;
        const LoaderStatus status = load_address(chip, address);
        if (status == LoaderStatus::ok) {
            counter_known_ = true;
            counter_ = address;
        }
        return status;
    }

    // After a command that moved the counter by `bytes`; one that failed
    // leaves it unknown.
    LoaderStatus moved_on(LoaderStatus status, size_t bytes)
    {
        counter_known_ = counter_known_ && status == LoaderStatus::ok;
        counter_ += static_cast<uint32_t>(bytes);
        return status;
    }

    // Flash is addressed in 16-bit words.
    LoaderStatus load_address(const Chip& chip, uint32_t address)
    {
        uint32_t word = address / 2;
        if (chip.flash_bytes > 64 * 1024) {
            word |= kExtendedAddress;
        }
        std::vector<uint8_t> answer;
        return exchange({kLoadAddress, static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16 & 0xFF),
                         static_cast<uint8_t>(word >> 8 & 0xFF), static_cast<uint8_t>(word & 0xFF)},
                        answer, kAnswerMilliseconds);
    }

    // One message out and its answer in: ok when the answer names the same
    // command with STATUS_CMD_OK. Frames of other numbers (late answers to
    // earlier tries) are passed over.
    LoaderStatus exchange(const std::vector<uint8_t>& body, std::vector<uint8_t>& answer, int milliseconds)
    {
        ++sequence_;
        std::vector<uint8_t> frame = {kMessageStart, sequence_, static_cast<uint8_t>(body.size() >> 8),
                                      static_cast<uint8_t>(body.size() & 0xFF), kToken};
        frame.insert(frame.end(), body.begin(), body.end());
        frame.push_back(checksum(frame));
        link_.send(frame.data(), frame.size());
        const int64_t deadline = link_.clock().now() + milliseconds;
        for (;;) {
            const LoaderStatus status = receive_frame(answer, deadline);
            if (status != LoaderStatus::ok) {
                return status;
            }
            if (received_sequence_ == sequence_) {
                break;
            }
        }
        if (answer.size() < 2 || answer[0] != body[0]) {
            return LoaderStatus::refused;
        }
        return answer[1] == kStatusOk ? LoaderStatus::ok : LoaderStatus::refused;
    }

    static uint8_t checksum(const std::vector<uint8_t>& bytes)
    {
        uint8_t sum = 0;
        for (uint8_t byte : bytes) {
            sum ^= byte;
        }
        return sum;
    }

    int next(int64_t deadline) { return link_.receive(milliseconds_until(deadline, link_.clock().now())); }

    // Bytes before MESSAGE_START are passed over; a frame whose checksum or
    // token is wrong is a refusal.
    LoaderStatus receive_frame(std::vector<uint8_t>& body, int64_t deadline)
    {
        int byte = 0;
        do {
            byte = next(deadline);
            if (byte < 0) {
                return LoaderStatus::no_answer;
            }
        } while (byte != kMessageStart);
        std::vector<uint8_t> frame = {kMessageStart};
        for (int i = 0; i < 4; ++i) {
            if ((byte = next(deadline)) < 0) {
                return LoaderStatus::no_answer;
            }
            frame.push_back(static_cast<uint8_t>(byte));
        }
        const size_t size = static_cast<size_t>(frame[2] << 8 | frame[3]);
        if (frame[4] != kToken || size > kMostBody) {
            return LoaderStatus::refused;
        }
        for (size_t i = 0; i <= size; ++i) {
            if ((byte = next(deadline)) < 0) {
                return LoaderStatus::no_answer;
            }
            frame.push_back(static_cast<uint8_t>(byte));
        }
        if (checksum(frame) != 0) {
            return LoaderStatus::refused;
        }
        received_sequence_ = frame[1];
        body.assign(frame.begin() + 5, frame.end() - 1);
        return LoaderStatus::ok;
    }

    LoaderLink& link_;
    uint8_t sequence_ = 0;
    uint8_t received_sequence_ = 0;
    bool counter_known_ = false;
    uint32_t counter_ = 0;  // where the bootloader's next write or read starts
};

}  // namespace

std::unique_ptr<Bootloader> make_stk500v2(LoaderLink& link) { return std::make_unique<Stk500v2>(link); }
