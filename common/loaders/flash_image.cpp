#include "loaders/flash_image.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

constexpr uint64_t kAddressSpace = 1ULL << 32;

// Intel HEX record types.
constexpr int kData = 0x00;
constexpr int kEndOfFile = 0x01;
constexpr int kExtendedSegmentAddress = 0x02;
constexpr int kStartSegmentAddress = 0x03;
constexpr int kExtendedLinearAddress = 0x04;
constexpr int kStartLinearAddress = 0x05;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The record's bytes after ':' (count, address, type, data, checksum); false
// for a character that is no hex digit or an odd count of them.
bool record_bytes(const std::string& line, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if ((line.size() - 1) % 2 != 0) {
        return false;
    }
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
        const int high = hex_digit(line[i]);
        const int low = hex_digit(line[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

std::string trimmed(const std::string& line)
{
    size_t end = line.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(line[end - 1])) != 0) {
        --end;
    }
    size_t start = 0;
    while (start < end && std::isspace(static_cast<unsigned char>(line[start])) != 0) {
        ++start;
    }
    return line.substr(start, end - start);
}

std::string at_line(unsigned number, const std::string& what) { return "line " + std::to_string(number) + ": " + what; }

// One record; "" when it is taken, else what is wrong with it. `ended` after the end record.
std::string take_record(const std::string& line, uint32_t& base, bool& ended, FlashImage& image)
{
    std::vector<uint8_t> bytes;
    if (line[0] != ':') {
        return "not a record (no ':' at its start)";
    }
    if (!record_bytes(line, bytes) || bytes.size() < 5) {
        return "not a record (hex digits in pairs: count, address, type, data, checksum)";
    }
    const size_t count = bytes[0];
    if (bytes.size() != count + 5) {
        return "its byte count says " + std::to_string(count) + " data bytes, it holds " +
               std::to_string(bytes.size() - 5);
    }
    uint8_t sum = 0;
    for (uint8_t byte : bytes) {
        sum = static_cast<uint8_t>(sum + byte);
    }
    if (sum != 0) {
        return "bad checksum";
    }
    const uint32_t offset = static_cast<uint32_t>(bytes[1] << 8 | bytes[2]);
    const int type = bytes[3];
    const uint8_t* data = bytes.data() + 4;
    switch (type) {
    case kData: {
        // A record's bytes run on from its address without wrapping at 64 KiB.
        const uint64_t address = static_cast<uint64_t>(base) + offset;
        if (address + count > kAddressSpace || !image.add(static_cast<uint32_t>(address), data, count)) {
            return "its bytes land on bytes an earlier record gave";
        }
        return "";
    }
    case kEndOfFile: ended = true; return "";
    case kExtendedSegmentAddress:
        if (count != 2) {
            return "an extended segment address holds 2 bytes";
        }
        base = static_cast<uint32_t>((data[0] << 8 | data[1]) << 4);
        return "";
    case kExtendedLinearAddress:
        if (count != 2) {
            return "an extended linear address holds 2 bytes";
        }
        base = static_cast<uint32_t>(data[0] << 8 | data[1]) << 16;
        return "";
    case kStartSegmentAddress:
    case kStartLinearAddress: return "";  // where the program starts: nothing to write
    default: return "unknown record type " + std::to_string(type);
    }
}

}  // namespace

bool FlashImage::add(uint32_t address, const uint8_t* bytes, size_t count)
{
    if (count == 0) {
        return true;
    }
    if (static_cast<uint64_t>(address) + count > kAddressSpace) {
        return false;
    }
    const uint64_t end = static_cast<uint64_t>(address) + count;
    // The first segment that starts after `address`.
    auto next = std::upper_bound(segments_.begin(), segments_.end(), address,
                                 [](uint32_t at, const ImageSegment& segment) { return at < segment.address; });
    if (next != segments_.end() && next->address < end) {
        return false;
    }
    if (next != segments_.begin()) {
        auto previous = std::prev(next);
        if (previous->end() > address) {
            return false;
        }
        if (previous->end() == address) {
            previous->bytes.insert(previous->bytes.end(), bytes, bytes + count);
            if (next != segments_.end() && next->address == previous->end()) {
                previous->bytes.insert(previous->bytes.end(), next->bytes.begin(), next->bytes.end());
                segments_.erase(next);
            }
            return true;
        }
    }
    if (next != segments_.end() && next->address == end) {
        next->bytes.insert(next->bytes.begin(), bytes, bytes + count);
        next->address = address;
        return true;
    }
    segments_.insert(next, ImageSegment{address, std::vector<uint8_t>(bytes, bytes + count)});
    return true;
}

size_t FlashImage::size() const
{
    size_t total = 0;
    for (const ImageSegment& segment : segments_) {
        total += segment.bytes.size();
    }
    return total;
}

std::vector<FlashImage::Block> FlashImage::blocks(uint32_t base, size_t block, uint8_t fill) const
{
    std::vector<Block> out;
    for (const ImageSegment& segment : segments_) {
        uint32_t at = segment.address;
        while (at < segment.end()) {
            const uint32_t start = base + static_cast<uint32_t>((at - base) / block * block);
            if (out.empty() || out.back().address != start) {
                out.push_back({start, std::vector<uint8_t>(block, fill)});
            }
            const uint32_t stop = std::min<uint64_t>(segment.end(), static_cast<uint64_t>(start) + block);
            std::copy(segment.bytes.begin() + (at - segment.address), segment.bytes.begin() + (stop - segment.address),
                      out.back().bytes.begin() + (at - start));
            at = stop;
        }
    }
    return out;
}

bool read_intel_hex(const std::string& text, FlashImage& image, std::string& error)
{
    uint32_t base = 0;
    bool ended = false;
    unsigned number = 0;
    size_t at = 0;
    while (at < text.size() && !ended) {
        const size_t line_end = text.find('\n', at);
        const std::string line = trimmed(text.substr(at, line_end == std::string::npos ? std::string::npos : line_end - at));
        at = line_end == std::string::npos ? text.size() : line_end + 1;
        ++number;
        if (line.empty()) {
            continue;
        }
        const std::string wrong = take_record(line, base, ended, image);
        if (!wrong.empty()) {
            error = at_line(number, wrong);
            return false;
        }
    }
    if (image.empty()) {
        error = "no data records";
        return false;
    }
    return true;
}

bool read_binary_image(const std::string& bytes, uint32_t address, FlashImage& image, std::string& error)
{
    if (bytes.empty()) {
        error = "empty, nothing to write";
        return false;
    }
    if (!image.add(address, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
        error = "runs past the end of the 32-bit address space";
        return false;
    }
    return true;
}

bool parse_address(const std::string& text, uint32_t& address)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > (hex ? 8U : 10U)) {
        return false;
    }
    uint64_t value = 0;
    for (char c : digits) {
        const int digit = hex_digit(c);
        if (digit < 0 || (!hex && digit > 9)) {
            return false;
        }
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    }
    if (value >= kAddressSpace) {
        return false;
    }
    address = static_cast<uint32_t>(value);
    return true;
}
