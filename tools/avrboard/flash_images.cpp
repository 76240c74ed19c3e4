#include "flash_images.h"

#include "loaders/flash_image.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <elf.h>

namespace avrboard {

namespace {

std::string hex_address(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", address);
    return text;
}

}  // namespace

bool FlashImages::fail(std::string reason)
{
    error_ = std::move(reason);
    return false;
}

bool FlashImages::place_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return fail("can't read " + path);
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() >= SELFMAG && std::memcmp(bytes.data(), ELFMAG, SELFMAG) == 0) {
        return place_elf(path, bytes);
    }
    return place_hex(path, bytes);
}

// Each loadable segment at its load address (a bootloader's at the boot
// section; .data's first values after .text): simavr's own loader puts
// everything at address 0.
bool FlashImages::place_elf(const std::string& path, const std::vector<char>& file)
{
    Elf32_Ehdr header;
    if (file.size() < sizeof header) {
        return fail(path + " is no ELF file");
    }
    std::memcpy(&header, file.data(), sizeof header);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf32_Phdr segment;
        const size_t at = header.e_phoff + static_cast<size_t>(i) * header.e_phentsize;
        if (at + sizeof segment > file.size()) {
            return fail(path + " is cut short");
        }
        std::memcpy(&segment, file.data() + at, sizeof segment);
        if (segment.p_type != PT_LOAD || segment.p_filesz == 0 || segment.p_paddr >= 0x800000) {
            continue;  // RAM, EEPROM, fuses: not flash
        }
        if (segment.p_offset + segment.p_filesz > file.size()) {
            return fail(path + " is cut short");
        }
        const auto* data = reinterpret_cast<const uint8_t*>(file.data() + segment.p_offset);
        if (!place(path, segment.p_paddr, data, segment.p_filesz)) {
            return false;
        }
    }
    return true;
}

// Read as the loaders read a file (the records checked, none over another),
// then placed.
bool FlashImages::place_hex(const std::string& path, const std::vector<char>& file)
{
    FlashImage image;
    std::string error;
    if (!read_intel_hex(std::string(file.begin(), file.end()), image, error)) {
        return fail(path + ": " + error);
    }
    for (const ImageSegment& segment : image.segments()) {
        if (!place(path, segment.address, segment.bytes.data(), segment.bytes.size())) {
            return false;
        }
    }
    return true;
}

bool FlashImages::place(const std::string& where, uint32_t address, const uint8_t* data, size_t size)
{
    if (address + size > bytes_.size()) {
        return fail(where + ": bytes at " + hex_address(address) + " past the flash's end (" +
                    std::to_string(bytes_.size()) + " bytes)");
    }
    for (size_t i = 0; i < size; ++i) {
        if (taken_[address + i]) {
            return fail(where + ": " + hex_address(static_cast<uint32_t>(address + i)) + " is written twice");
        }
        taken_[address + i] = true;
        bytes_[address + i] = data[i];
    }
    return true;
}

}  // namespace avrboard
