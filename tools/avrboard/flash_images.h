#pragma once
// What a chip's flash holds at power-on: images (an ELF's loadable segments
// or an Intel HEX file's records) each placed at its own addresses over an
// erased flash, as a programmer would write them.

#include <cstdint>
#include <string>
#include <vector>

namespace avrboard {

class FlashImages {
public:
    explicit FlashImages(uint32_t flash_size) : bytes_(flash_size, 0xFF), taken_(flash_size, false) {}

    // Places the file at `path` (ELF when it starts as one, else Intel HEX).
    // False, with the reason in error(), when it can't be read, holds a bad
    // record, reaches past the flash or overlaps an image placed before.
    bool place_file(const std::string& path);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    const std::string& error() const { return error_; }

private:
    bool place_elf(const std::string& path, const std::vector<char>& file);
    bool place_hex(const std::string& path, const std::vector<char>& file);
    bool place(const std::string& path, uint32_t address, const uint8_t* data, size_t size);
    bool fail(std::string reason);

    std::vector<uint8_t> bytes_;
    std::vector<bool> taken_;
    std::string error_;
};

}  // namespace avrboard
