#pragma once
// Intel HEX records, checked the way a board's loader checks them.

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum HexRecordType : uint8_t {
    kHexData = 0x00,
    kHexEndOfFile = 0x01,
    kHexSegmentBase = 0x02,
    kHexSegmentStart = 0x03,
    kHexLinearBase = 0x04,
    kHexLinearStart = 0x05,
};

struct HexRecord {
    bool valid = false;
    uint8_t type = 0;
    uint16_t address = 0;
    std::vector<uint8_t> data;
};

// The value of one hex digit (either case), -1 for any other character.
int hex_digit(char c);

// Checks one record; its line ending (LF, CR LF or CR) may be included.
// Valid: ':' and then hex digit pairs for count, address, type, data and
// checksum, the count matching the data, all bytes adding up to 0 modulo
// 256, a type from 00 to 05 and, for types 01 to 05, their fixed data size.
HexRecord parse_hex_record(const std::string& line);

// A record with its checksum worked out, ending with "\n".
std::string make_hex_record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data);

}  // namespace bench
