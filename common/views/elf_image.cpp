#include "views/elf_image.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMachineAvr = 83;
constexpr int kMachineArm = 40;
constexpr uint64_t kSectionAlloc = 0x2;
constexpr uint64_t kSectionExecutable = 0x4;
constexpr uint32_t kSectionSymbols = 2;
constexpr uint32_t kSectionNoBits = 8;
constexpr size_t kMostBuildId = 64;

// Reads fields of the file's width and byte order; out of range reads give
// 0 and mark the reader spoilt.
class Fields {
public:
    explicit Fields(const std::string& bytes) : bytes_(bytes)
    {
        wide_ = bytes.size() > 4 && bytes[4] == 2;
        big_ = bytes.size() > 5 && bytes[5] == 2;
    }
    bool wide() const { return wide_; }
    bool spoilt() const { return spoilt_; }

    uint64_t unsigned_at(uint64_t at, size_t size)
    {
        if (at > bytes_.size() || size > bytes_.size() - at) {
            spoilt_ = true;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i) {
            const uint64_t byte = static_cast<unsigned char>(bytes_[at + (big_ ? i : size - 1 - i)]);
            value = value << 8 | byte;
        }
        return value;
    }
    // An address or offset: 4 bytes in a 32-bit file, 8 in a 64-bit one.
    uint64_t word_at(uint64_t at) { return unsigned_at(at, wide_ ? 8 : 4); }

private:
    const std::string& bytes_;
    bool wide_ = false;
    bool big_ = false;
    bool spoilt_ = false;
};

struct Section {
    uint32_t type;
    uint64_t flags;
    uint64_t address;
    uint64_t offset;
    uint64_t size;
    uint32_t link;
    uint64_t entry_size;
};

Section section_at(Fields& fields, uint64_t at)
{
    Section section{};
    section.type = static_cast<uint32_t>(fields.unsigned_at(at + 4, 4));
    if (fields.wide()) {
        section.flags = fields.unsigned_at(at + 8, 8);
        section.address = fields.unsigned_at(at + 16, 8);
        section.offset = fields.unsigned_at(at + 24, 8);
        section.size = fields.unsigned_at(at + 32, 8);
        section.link = static_cast<uint32_t>(fields.unsigned_at(at + 40, 4));
        section.entry_size = fields.unsigned_at(at + 56, 8);
    } else {
        section.flags = fields.unsigned_at(at + 8, 4);
        section.address = fields.unsigned_at(at + 12, 4);
        section.offset = fields.unsigned_at(at + 16, 4);
        section.size = fields.unsigned_at(at + 20, 4);
        section.link = static_cast<uint32_t>(fields.unsigned_at(at + 24, 4));
        section.entry_size = fields.unsigned_at(at + 36, 4);
    }
    return section;
}

std::string name_at(const std::string& bytes, const Section& strings, uint64_t name)
{
    if (strings.offset > bytes.size() || name >= strings.size || name >= bytes.size() - strings.offset) {
        return "";
    }
    const char* begin = bytes.data() + strings.offset + name;
    const size_t most = static_cast<size_t>(std::min<uint64_t>(strings.size - name, bytes.size() - strings.offset - name));
    return std::string(begin, strnlen(begin, most));
}

// The bytes of symbol `wanted` (up to its first zero), found through the
// symbol table and the section that holds it.
std::string symbol_text(const std::string& bytes, Fields& fields, const std::vector<Section>& sections,
                        const char* wanted)
{
    for (const Section& table : sections) {
        if (table.type != kSectionSymbols || table.link >= sections.size() || table.entry_size == 0) {
            continue;
        }
        const Section& strings = sections[table.link];
        for (uint64_t at = table.offset; at + table.entry_size <= table.offset + table.size; at += table.entry_size) {
            const uint64_t name = fields.unsigned_at(at, 4);
            const uint64_t value = fields.wide() ? fields.unsigned_at(at + 8, 8) : fields.unsigned_at(at + 4, 4);
            const uint64_t size = fields.wide() ? fields.unsigned_at(at + 16, 8) : fields.unsigned_at(at + 8, 4);
            const uint64_t index = fields.unsigned_at(at + (fields.wide() ? 6 : 14), 2);
            if (fields.spoilt()) {
                return "";
            }
            if (index == 0 || index >= sections.size() || name_at(bytes, strings, name) != wanted) {
                continue;
            }
            const Section& home = sections[index];
            if (home.type == kSectionNoBits || value < home.address || value - home.address >= home.size) {
                return "";
            }
            const uint64_t from = home.offset + (value - home.address);
            const uint64_t most = std::min<uint64_t>({size, kMostBuildId, home.size - (value - home.address)});
            if (from > bytes.size() || most > bytes.size() - from) {
                return "";
            }
            const std::string text = bytes.substr(static_cast<size_t>(from), static_cast<size_t>(most));
            return text.substr(0, text.find('\0'));
        }
    }
    return "";
}

}  // namespace

bool ElfImage::holds_code(uint64_t address) const
{
    for (const CodeRange& range : code) {
        if (address >= range.start && address < range.end) {
            return true;
        }
    }
    return false;
}

ElfImage parse_elf(const std::string& bytes)
{
    ElfImage image;
    if (bytes.size() < 52 || bytes.compare(0, 4, "\x7F" "ELF") != 0 || (bytes[4] != 1 && bytes[4] != 2)) {
        return image;
    }
    Fields fields(bytes);
    image.machine = static_cast<int>(fields.unsigned_at(18, 2));
    const uint64_t table = fields.word_at(fields.wide() ? 40 : 32);
    const uint64_t entry_size = fields.unsigned_at(fields.wide() ? 58 : 46, 2);
    const uint64_t count = fields.unsigned_at(fields.wide() ? 60 : 48, 2);
    if (fields.spoilt() || entry_size < (fields.wide() ? 64u : 40u)) {
        return image;
    }
    std::vector<Section> sections;
    for (uint64_t i = 0; i < count; ++i) {
        sections.push_back(section_at(fields, table + i * entry_size));
    }
    if (fields.spoilt()) {
        return image;
    }
    image.is_elf = true;
    for (const Section& section : sections) {
        const uint64_t wanted = kSectionAlloc | kSectionExecutable;
        if ((section.flags & wanted) == wanted && section.size > 0) {
            image.code.push_back({section.address, section.address + section.size});
        }
    }
    image.build_id = symbol_text(bytes, fields, sections, kBuildIdSymbol);
    return image;
}

bool ElfImage::thumb_code() const
{
    return machine == kMachineArm;
}

std::string addr2line_for_machine(int machine)
{
    switch (machine) {
    case kMachineAvr: return "avr-addr2line";
    case kMachineArm: return "arm-none-eabi-addr2line";
    default: return "";
    }
}
