#pragma once
// What the decoder needs of a firmware's ELF file: its machine (which
// toolchain's addr2line reads it), where its code lies (an address outside
// it is not looked up) and the build id the kit compiles in, if any.

#include <cstdint>
#include <string>
#include <vector>

// The symbol whose bytes are the firmware's build id (board/qv_fault.h).
constexpr const char* kBuildIdSymbol = "qv_build_id";
// What the kit prints before it at start: "qv build-id: 1a2b3c\r\n".
constexpr const char* kBuildIdLine = "qv build-id: ";

struct CodeRange {
    uint64_t start;
    uint64_t end;  // one past the last byte
};

struct ElfImage {
    bool is_elf = false;
    int machine = 0;  // e_machine: 83 AVR, 40 ARM
    std::vector<CodeRange> code;  // the executable sections
    std::string build_id;         // empty when the firmware has none
    bool holds_code(uint64_t address) const;
    // An ARM's: its code addresses may carry Thumb's bit 0.
    bool thumb_code() const;
};

// Reads an ELF file's bytes (32 or 64 bits, either byte order); is_elf is
// false for anything else. Offsets and sizes are checked against the bytes.
ElfImage parse_elf(const std::string& bytes);

// The addr2line of the machine's toolchain ("avr-addr2line"); empty when
// no toolchain is known for it.
std::string addr2line_for_machine(int machine);
