#pragma once
// The chips the loaders know: how each names itself to its bootloader (an
// AVR's three signature bytes, an STM32's product id) and the flash a loader
// may write on it.

#include <cstddef>
#include <cstdint>
#include <string>

struct Chip {
    const char* name;          // as --mcu names it: "atmega328p", "stm32f103"
    uint8_t signature[3];      // AVR: the signature bytes; STM32: unused
    uint16_t product_id;       // STM32: what Get ID answers; AVR: 0
    uint32_t flash_base;       // where the flash starts in the loader's addresses
    uint32_t flash_bytes;
    uint32_t page_bytes;       // AVR: the programming page; STM32: the erase page
    uint32_t boot_bytes;       // AVR: the stock bootloader's section at the top of the flash
};

// By --mcu's name (any case); nullptr when unknown.
const Chip* chip_named(const std::string& name);
const Chip* avr_chip_with_signature(const uint8_t signature[3]);
const Chip* stm32_chip_with_id(uint16_t product_id);

// "1e 95 0f"
std::string signature_text(const uint8_t signature[3]);
// Every name, for a message: "atmega168, atmega328p, ..."
std::string chip_names();
