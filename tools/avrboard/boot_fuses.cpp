#include "boot_fuses.h"

#include <cstdio>

namespace avrboard {

namespace {

struct BootSizes {
    const char* mcu;
    unsigned smallest;  // bytes, BOOTSZ = 11 (the datasheets' table in words, doubled)
    FuseByte fuse;      // where BOOTSZ and BOOTRST are
};

constexpr BootSizes kBootSizes[] = {
    {.mcu = "atmega88", .smallest = 256, .fuse = FuseByte::kExtended},
    {.mcu = "atmega168", .smallest = 256, .fuse = FuseByte::kExtended},
    {.mcu = "atmega328", .smallest = 512, .fuse = FuseByte::kHigh},
    {.mcu = "atmega328p", .smallest = 512, .fuse = FuseByte::kHigh},
    {.mcu = "atmega644", .smallest = 1024, .fuse = FuseByte::kHigh},
    {.mcu = "atmega1284", .smallest = 1024, .fuse = FuseByte::kHigh},
    {.mcu = "atmega1280", .smallest = 1024, .fuse = FuseByte::kHigh},
    {.mcu = "atmega2560", .smallest = 1024, .fuse = FuseByte::kHigh},
};

constexpr unsigned kBootRst = 0x01;
constexpr unsigned kBootSzShift = 1;
constexpr unsigned kBootSzMask = 0x03;

const BootSizes* sizes_of(const std::string& mcu)
{
    for (const BootSizes& sizes : kBootSizes) {
        if (mcu == sizes.mcu) {
            return &sizes;
        }
    }
    return nullptr;
}

std::string size_list(const BootSizes& sizes)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u, %u, %u or %u", sizes.smallest, sizes.smallest * 2, sizes.smallest * 4,
                  sizes.smallest * 8);
    return text;
}

}  // namespace

BootStart boot_from_fuse(const std::string& mcu, FuseByte fuse, unsigned value)
{
    const BootSizes* sizes = sizes_of(mcu);
    if (sizes == nullptr) {
        return {.boot_size = 0, .error = "no boot section sizes known for the " + mcu + ": give --boot-section"};
    }
    if (sizes->fuse != fuse) {
        return {.boot_size = 0,
                .error = "the " + mcu + " has BOOTSZ and BOOTRST in its " +
                         (sizes->fuse == FuseByte::kHigh ? "high fuse: --hfuse" : "extended fuse: --efuse")};
    }
    if (value > 0xFF) {
        return {.boot_size = 0, .error = "a fuse is one byte"};
    }
    if ((value & kBootRst) != 0) {
        return {};  // BOOTRST unprogrammed: resets start the application
    }
    const unsigned bootsz = (value >> kBootSzShift) & kBootSzMask;
    return {.boot_size = sizes->smallest << (kBootSzMask - bootsz), .error = {}};
}

BootStart boot_of_size(const std::string& mcu, unsigned boot_size)
{
    const BootSizes* sizes = sizes_of(mcu);
    if (boot_size != 0 && sizes != nullptr) {
        for (unsigned size = sizes->smallest; size <= sizes->smallest * 8; size *= 2) {
            if (size == boot_size) {
                return {.boot_size = boot_size, .error = {}};
            }
        }
        return {.boot_size = 0, .error = "the " + mcu + "'s boot section is " + size_list(*sizes) + " bytes, not " +
                         std::to_string(boot_size)};
    }
    return {.boot_size = boot_size, .error = {}};
}

}  // namespace avrboard
