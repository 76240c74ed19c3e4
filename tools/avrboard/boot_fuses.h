#pragma once
// Where a reset starts the chip: the boot section's size, from the BOOTSZ
// bits of its fuse (or given in bytes), and BOOTRST.

#include <string>

namespace avrboard {

struct BootStart {
    unsigned boot_size = 0;  // bytes at the top of flash; 0: resets start address 0
    std::string error;       // empty when the chip has such a boot section
};

// The fuse byte that holds BOOTSZ and BOOTRST: the high one, or on the
// ATmega88 and 168 the extended one.
enum class FuseByte { kHigh, kExtended };

// The boot section that `fuse`'s value selects on `mcu`: BOOTSZ1:0 (bits 2
// and 1) from 11, the smallest, to 00, eight times that; BOOTRST (bit 0)
// programmed (0) starts resets there, unprogrammed starts them at 0. An
// error when the chip keeps them in its other fuse.
BootStart boot_from_fuse(const std::string& mcu, FuseByte fuse, unsigned value);

// A boot section given in bytes (0: none): one of the chip's four sizes
// where they are known, any size elsewhere (the board checks it fits).
BootStart boot_of_size(const std::string& mcu, unsigned boot_size);

}  // namespace avrboard
