/*
 * Reads and writes Intel HEX records. Parsing goes from the characters to bytes, then checks the
 * count, and only then fills the fields and judges checksum and size. Writing goes the other way
 * and works out the checksum itself.
 */
#include "intel_hex.h"

#include <cstdio>

namespace bench {

namespace {

// Data size that each type other than data must carry.
bool size_fits_type(uint8_t type, size_t size)
{
    switch (type) {
    case kHexData:
        return true;
    case kHexEndOfFile:
        return size == 0;
    case kHexSegmentBase:
    case kHexLinearBase:
        return size == 2;
    case kHexSegmentStart:
    case kHexLinearStart:
        return size == 4;
    default:
        return false;
    }
}

}  // namespace

int hex_digit(char c)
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

HexRecord parse_hex_record(const std::string& line)
{
    HexRecord record;
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) {
        --end;
    }
    // After the colon the number of characters must be even, which also keeps line[i + 1] in the
    // loop below within the record.
    if (end < 1 || line[0] != ':' || (end - 1) % 2 != 0) {
        return record;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i < end; i += 2) {
        const int high = hex_digit(line[i]);
        const int low = hex_digit(line[i + 1]);
        if (high < 0 || low < 0) {
            return record;
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    // count, address high, address low, type, checksum
    if (bytes.size() < 5 || bytes[0] != bytes.size() - 5) {
        return record;
    }
    uint8_t sum = 0;
    for (uint8_t byte : bytes) {
        sum = static_cast<uint8_t>(sum + byte);
    }
    // The fields are filled even if the checksum or the type's size is wrong, so a caller must
    // look at `valid` before using them. Earlier failures leave them at their defaults.
    record.type = bytes[3];
    record.address = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    record.valid = sum == 0 && size_fits_type(record.type, record.data.size());
    return record;
}

std::string make_hex_record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data)
{
    // The count is one byte, so `data` may hold at most 255 bytes.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t byte : bytes) {
        sum = static_cast<uint8_t>(sum + byte);
    }
    // An end-of-file record has the bytes 00 00 00 01, which add up to 1. The checksum is then FF
    // and the line ":00000001FF".
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    for (uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        line += pair;
    }
    return line + "\n";
}

}  // namespace bench
