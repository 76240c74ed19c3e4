#include "flash_images.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <elf.h>

namespace avrboard {

namespace {

constexpr uint8_t kHexData = 0x00;
constexpr uint8_t kHexEndOfFile = 0x01;
constexpr uint8_t kHexSegmentBase = 0x02;
constexpr uint8_t kHexLinearBase = 0x04;

std::string hex_address(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", address);
    return text;
}

int digit_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The record's bytes (count, address, type, data, checksum) when the line is
// one: a colon, digit pairs, the count matching and the sum 0 modulo 256.
bool decode_record(std::string line, std::vector<uint8_t>& bytes)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0) {
        return false;
    }
    bytes.clear();
    unsigned sum = 0;
    for (size_t i = 1; i < line.size(); i += 2) {
        const int high = digit_value(line[i]);
        const int low = digit_value(line[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
        sum += bytes.back();
    }
    return bytes.size() == 5u + bytes[0] && sum % 256 == 0;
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

bool FlashImages::place_hex(const std::string& path, const std::vector<char>& file)
{
    std::istringstream lines(std::string(file.begin(), file.end()));
    std::string line;
    std::vector<uint8_t> record;
    uint32_t base = 0;
    for (unsigned number = 1; std::getline(lines, line); ++number) {
        if (!decode_record(line, record)) {
            return fail(path + ":" + std::to_string(number) + ": not an Intel HEX record");
        }
        const uint8_t type = record[3];
        const uint32_t offset = static_cast<uint32_t>(record[1] << 8 | record[2]);
        const uint8_t* data = record.data() + 4;
        if (type == kHexEndOfFile) {
            return true;
        }
        if (type == kHexData && !place(path + ":" + std::to_string(number), base + offset, data, record[0])) {
            return false;
        }
        if ((type == kHexSegmentBase || type == kHexLinearBase) && record[0] == 2) {
            base = static_cast<uint32_t>(data[0] << 8 | data[1]) << (type == kHexSegmentBase ? 4 : 16);
        }
    }
    return fail(path + ": no end-of-file record");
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
