#include "loaders/chips.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kStm32FlashBase = 0x08000000;

// Signatures and sizes from the chips' datasheets; each AVR's boot section is
// the size its stock board's bootloader takes (Uno's optiboot 512 B, the
// Mega's stk500v2 bootloader 8 KiB, the older ATmegaBOOT 2 KiB): --boot-size
// says otherwise. STM32 sizes are the largest of each product id's line.
const Chip kChips[] = {
    {"atmega8", {0x1E, 0x93, 0x07}, 0, 0, 8 * 1024, 64, 1024},
    {"atmega168", {0x1E, 0x94, 0x06}, 0, 0, 16 * 1024, 128, 2048},
    {"atmega168p", {0x1E, 0x94, 0x0B}, 0, 0, 16 * 1024, 128, 2048},
    {"atmega328", {0x1E, 0x95, 0x14}, 0, 0, 32 * 1024, 128, 512},
    {"atmega328p", {0x1E, 0x95, 0x0F}, 0, 0, 32 * 1024, 128, 512},
    {"atmega644p", {0x1E, 0x96, 0x0A}, 0, 0, 64 * 1024, 256, 1024},
    {"atmega1280", {0x1E, 0x97, 0x03}, 0, 0, 128 * 1024, 256, 4096},
    {"atmega1284p", {0x1E, 0x97, 0x05}, 0, 0, 128 * 1024, 256, 1024},
    {"atmega2560", {0x1E, 0x98, 0x01}, 0, 0, 256 * 1024, 256, 8192},
    {"stm32f030x8", {}, 0x440, kStm32FlashBase, 64 * 1024, 1024, 0},
    {"stm32f030xc", {}, 0x442, kStm32FlashBase, 256 * 1024, 2048, 0},
    {"stm32f03x", {}, 0x444, kStm32FlashBase, 32 * 1024, 1024, 0},
    {"stm32f07x", {}, 0x448, kStm32FlashBase, 128 * 1024, 2048, 0},
    {"stm32f100", {}, 0x420, kStm32FlashBase, 128 * 1024, 1024, 0},
    {"stm32f101", {}, 0x412, kStm32FlashBase, 32 * 1024, 1024, 0},
    {"stm32f103", {}, 0x410, kStm32FlashBase, 128 * 1024, 1024, 0},
    {"stm32f103xe", {}, 0x414, kStm32FlashBase, 512 * 1024, 2048, 0},
    {"stm32f103xg", {}, 0x430, kStm32FlashBase, 1024 * 1024, 2048, 0},
    {"stm32f105", {}, 0x418, kStm32FlashBase, 256 * 1024, 2048, 0},
    {"stm32f30x", {}, 0x422, kStm32FlashBase, 256 * 1024, 2048, 0},
    {"stm32g03x", {}, 0x466, kStm32FlashBase, 64 * 1024, 2048, 0},
    {"stm32g07x", {}, 0x460, kStm32FlashBase, 128 * 1024, 2048, 0},
};

bool same_name(const char* known, const std::string& asked)
{
    if (std::strlen(known) != asked.size()) {
        return false;
    }
    for (size_t i = 0; i < asked.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(asked[i])) != known[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

const Chip* chip_named(const std::string& name)
{
    for (const Chip& chip : kChips) {
        if (same_name(chip.name, name)) {
            return &chip;
        }
    }
    return nullptr;
}

const Chip* avr_chip_with_signature(const uint8_t signature[3])
{
    for (const Chip& chip : kChips) {
        if (chip.product_id == 0 && std::memcmp(chip.signature, signature, 3) == 0) {
            return &chip;
        }
    }
    return nullptr;
}

const Chip* stm32_chip_with_id(uint16_t product_id)
{
    for (const Chip& chip : kChips) {
        if (chip.product_id != 0 && chip.product_id == product_id) {
            return &chip;
        }
    }
    return nullptr;
}

std::string signature_text(const uint8_t signature[3])
{
    char text[16];
    std::snprintf(text, sizeof text, "%02x %02x %02x", signature[0], signature[1], signature[2]);
    return text;
}

std::string chip_names()
{
    std::string names;
    for (const Chip& chip : kChips) {
        names += (names.empty() ? "" : ", ") + std::string(chip.name);
    }
    return names;
}
