#pragma once
// A fake bootloader as the firmware of the bench's simulated board on a pty;
// once left, the application greets.

#include "fake_bootloaders.h"
#include "intel_hex.h"
#include "sim_board.h"

#include <algorithm>
#include <string>
#include <vector>

namespace fake {

class BootloaderFirmware : public bench::Firmware {
public:
    explicit BootloaderFirmware(Bootloader& bootloader) : bootloader_(bootloader) {}
    void on_byte(bench::SimBoard& board, uint8_t byte) override
    {
        std::deque<uint8_t> out;
        bootloader_.take(&byte, 1, out);
        if (!out.empty()) {
            board.send(std::vector<uint8_t>(out.begin(), out.end()));
        }
        if (bootloader_.left && !greeted_) {
            greeted_ = true;
            board.send(std::string("application: hello\r\n"));
        }
    }

private:
    Bootloader& bootloader_;
    bool greeted_ = false;
};

// Bytes that are a function of their place, so that no page repeats another.
inline std::vector<uint8_t> counting_bytes(size_t count)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>(i * 7 + (i >> 8) * 13));
    }
    return bytes;
}

// 16 bytes a record, an extended linear address record where 64 KiB is crossed.
inline std::string hex_of(const std::vector<uint8_t>& bytes, uint32_t from = 0)
{
    std::string text;
    uint32_t upper = 0;
    for (size_t i = 0; i < bytes.size(); i += 16) {
        const uint32_t address = from + static_cast<uint32_t>(i);
        if ((address >> 16) != upper || (i == 0 && upper != 0)) {
            upper = address >> 16;
            text += bench::make_hex_record(bench::kHexLinearBase, 0,
                                           {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
        }
        const size_t count = std::min<size_t>(16, bytes.size() - i);
        text += bench::make_hex_record(bench::kHexData, static_cast<uint16_t>(address & 0xFFFF),
                                       std::vector<uint8_t>(bytes.begin() + static_cast<long>(i),
                                                            bytes.begin() + static_cast<long>(i + count)));
    }
    return text + bench::make_hex_record(bench::kHexEndOfFile, 0, {});
}

}  // namespace fake
