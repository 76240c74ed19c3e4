#pragma once
// What a loader writes: the bytes of an image at their flash addresses, read
// from an Intel HEX file (data, end, extended segment and extended linear
// address records) or from a raw binary placed at a given address. Gaps
// between the file's records stay unwritten.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One run of consecutive bytes.
struct ImageSegment {
    uint32_t address;
    std::vector<uint8_t> bytes;
    uint32_t end() const { return address + static_cast<uint32_t>(bytes.size()); }
};

class FlashImage {
public:
    // Adds bytes at `address`; false (nothing added) where they would land on
    // bytes already there, or past 4 GiB.
    bool add(uint32_t address, const uint8_t* bytes, size_t count);

    // In address order, adjacent runs joined.
    const std::vector<ImageSegment>& segments() const { return segments_; }
    bool empty() const { return segments_.empty(); }
    uint32_t first_address() const { return segments_.empty() ? 0 : segments_.front().address; }
    // One past the last byte.
    uint32_t end_address() const { return segments_.empty() ? 0 : segments_.back().end(); }
    // The bytes the image holds (gaps left out).
    size_t size() const;

    // The blocks of `block` bytes, aligned on `block` from `base`, that hold
    // image bytes, each as written: the image's bytes, `fill` in its gaps.
    struct Block {
        uint32_t address;
        std::vector<uint8_t> bytes;
    };
    std::vector<Block> blocks(uint32_t base, size_t block, uint8_t fill = 0xFF) const;

private:
    std::vector<ImageSegment> segments_;
};

// Reads an Intel HEX text into `image`. False with `error` set to what is
// wrong and where ("line 12: bad checksum"); nothing is then to be written.
bool read_intel_hex(const std::string& text, FlashImage& image, std::string& error);

// A raw binary's bytes from `address` on. False, with `error`, for an empty
// file or one that runs past 4 GiB.
bool read_binary_image(const std::string& bytes, uint32_t address, FlashImage& image, std::string& error);

// "0x08000000", "0X7E00", "4096": false for anything else or past 32 bits.
bool parse_address(const std::string& text, uint32_t& address);
