#pragma once
// A fake bootloader as the firmware of the bench's simulated board on a pty;
// once left, the application greets.

#include "fake_bootloaders.h"
#include "sim_board.h"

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

}  // namespace fake
