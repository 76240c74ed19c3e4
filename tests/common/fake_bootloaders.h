#pragma once
// Small bootloaders as their protocols' published descriptions have them
// answer (STK500 of AVR061, STK500v2 of AVR068, the STM32 USART bootloader of
// AN3155), each over a flash of its own, with the faults a real board shows:
// a bootloader that never answers or starts late, a write refused, a byte
// that reads back flipped, silence half-way.

#include "loaders/loader_link.h"

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

namespace fake {

class Bootloader {
public:
    Bootloader(size_t flash_bytes, uint32_t flash_base) : flash(flash_bytes, 0xFF), base(flash_base) {}
    virtual ~Bootloader() = default;
    // Bytes from the host; answers go to `out`.
    void take(const uint8_t* bytes, size_t count, std::deque<uint8_t>& out)
    {
        if (silent) {
            return;
        }
        in_.insert(in_.end(), bytes, bytes + count);
        while (!in_.empty() && step(out)) {
        }
    }

    std::vector<uint8_t> flash;
    uint32_t base;
    bool silent = false;          // never answers anything
    int deaf_syncs = 0;           // sync tries missed before it answers (out of reset late)
    int syncs_seen = 0;
    long flip_at = -1;            // this address reads back with its low bit flipped
    bool refuse_writes = false;
    int writes_before_silence = -1;  // falls silent after this many writes
    int writes = 0;
    bool left = false;            // left programming mode / Go: the application runs

protected:
    // Handles one whole command at the front of in_, removing it; false
    // when the front is not whole yet.
    virtual bool step(std::deque<uint8_t>& out) = 0;
    bool have(size_t count) const { return in_.size() >= count; }
    uint8_t at(size_t index) const { return in_[index]; }
    void drop(size_t count) { in_.erase(in_.begin(), in_.begin() + static_cast<long>(count)); }
    void write_flash(uint32_t address, const uint8_t* bytes, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            flash.at(address - base + i) = bytes[i];
        }
    }
    uint8_t read_flash(uint32_t address) const
    {
        const uint8_t byte = flash.at(address - base);
        return static_cast<long>(address) == flip_at ? static_cast<uint8_t>(byte ^ 1) : byte;
    }
    // A write counted; false when the bootloader has fallen silent.
    bool counts_write()
    {
        ++writes;
        if (writes_before_silence >= 0 && writes > writes_before_silence) {
            silent = true;
            return false;
        }
        return true;
    }
    bool deaf_to_sync()
    {
        return ++syncs_seen <= deaf_syncs;
    }

    std::deque<uint8_t> in_;
};

class Stk500v1 : public Bootloader {
public:
    explicit Stk500v1(const uint8_t signature[3], size_t flash_bytes = 32768) : Bootloader(flash_bytes, 0)
    {
        for (int i = 0; i < 3; ++i) {
            signature_[i] = signature[i];
        }
    }

    // Sync tries answered only once the host has given up on them: each
    // answer comes with the next command's.
    int late_syncs = 0;

private:
    bool step(std::deque<uint8_t>& out) override;
    uint8_t signature_[3];
    uint32_t address_ = 0;
    int held_answers_ = 0;
};

class Stk500v2 : public Bootloader {
public:
    explicit Stk500v2(const uint8_t signature[3], size_t flash_bytes = 256 * 1024) : Bootloader(flash_bytes, 0)
    {
        for (int i = 0; i < 3; ++i) {
            signature_[i] = signature[i];
        }
    }
    bool extended_seen = false;  // a load address with bit 31 set
    int addresses_loaded = 0;

private:
    bool step(std::deque<uint8_t>& out) override;
    void answer(uint8_t sequence, const std::vector<uint8_t>& body, std::deque<uint8_t>& out);
    uint8_t signature_[3];
    uint32_t address_ = 0;
};

class Stm32 : public Bootloader {
public:
    Stm32(uint16_t product_id, size_t flash_bytes, uint32_t page_bytes, bool extended_erase = true)
        : Bootloader(flash_bytes, 0x08000000), product_id_(product_id), page_bytes_(page_bytes),
          extended_erase_(extended_erase)
    {
        flash.assign(flash_bytes, 0x00);  // not erased: writes need the erase first
    }
    std::set<uint32_t> erased_pages;
    uint32_t went_to = 0;

private:
    enum class State { autobaud, command, address, read_count, write_data, erase_list, go_address };
    bool step(std::deque<uint8_t>& out) override;
    bool take_address(std::deque<uint8_t>& out);
    uint16_t product_id_;
    uint32_t page_bytes_;
    bool extended_erase_;
    State state_ = State::autobaud;
    uint8_t command_ = 0;
    uint32_t address_ = 0;
};

// A LoaderLink to one of them, with a clock that moves only when waited on.
class BootloaderLink : public LoaderLink, public Clock {
public:
    explicit BootloaderLink(Bootloader& board) : board_(board) {}

    void send(const uint8_t* bytes, size_t count) override
    {
        sent += count;
        board_.take(bytes, count, to_host_);
    }
    int receive(int milliseconds) override
    {
        if (to_host_.empty()) {
            now_ += milliseconds;
            return kLate;
        }
        const int byte = to_host_.front();
        to_host_.pop_front();
        return byte;
    }
    void discard_input() override { to_host_.clear(); }
    Clock& clock() override { return *this; }
    int64_t now() override { return now_; }
    void sleep(int milliseconds) override { now_ += milliseconds; }

    size_t sent = 0;

private:
    Bootloader& board_;
    std::deque<uint8_t> to_host_;
    int64_t now_ = 0;
};

}  // namespace fake
