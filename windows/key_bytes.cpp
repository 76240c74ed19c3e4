#include "key_bytes.h"

#include <cstring>


namespace {

constexpr uint16_t kVkBackspace = 0x08;
constexpr uint16_t kVkEscape = 0x1B;
constexpr char kEscape = '\x1B';
constexpr char kDelete = '\x7F';

// The two codes _getch gives for a key, without and with each modifier.
struct ExtendedKey {
    uint16_t virtual_key;
    uint8_t prefix;  // 0x00 for F1-F10, 0xE0 for F11, F12 and the grey keys
    uint8_t plain, shift, ctrl, alt;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {0x70, 0x00, 0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x71, 0x00, 0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x72, 0x00, 0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x73, 0x00, 0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x74, 0x00, 0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x75, 0x00, 0x40, 0x59, 0x63, 0x6D},  // F6
    {0x76, 0x00, 0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x77, 0x00, 0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x78, 0x00, 0x43, 0x5C, 0x66, 0x70},  // F9
    {0x79, 0x00, 0x44, 0x5D, 0x67, 0x71},  // F10
    {0x7A, 0xE0, 0x85, 0x87, 0x89, 0x8B},  // F11
    {0x7B, 0xE0, 0x86, 0x88, 0x8A, 0x8C},  // F12
    {0x24, 0xE0, 0x47, 0x47, 0x77, 0x97},  // Home
    {0x26, 0xE0, 0x48, 0x48, 0x8D, 0x98},  // Up
    {0x21, 0xE0, 0x49, 0x49, 0x86, 0x99},  // Page Up
    {0x25, 0xE0, 0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x27, 0xE0, 0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x23, 0xE0, 0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x28, 0xE0, 0x50, 0x50, 0x91, 0xA0},  // Down
    {0x22, 0xE0, 0x51, 0x51, 0x76, 0xA1},  // Page Down
    {0x2D, 0xE0, 0x52, 0x52, 0x92, 0xA2},  // Insert
    {0x2E, 0xE0, 0x53, 0x53, 0x93, 0xA3},  // Delete
};

// The keys a Linux console sends as escape sequences.
struct VtKey {
    uint16_t virtual_key;
    const char* sequence;
};
constexpr VtKey kVtKeys[] = {
    {0x26, "\x1b[A"},   {0x28, "\x1b[B"},   {0x27, "\x1b[C"},   {0x25, "\x1b[D"},   {0x24, "\x1b[1~"},
    {0x2D, "\x1b[2~"},  {0x2E, "\x1b[3~"},  {0x23, "\x1b[4~"},  {0x21, "\x1b[5~"},  {0x22, "\x1b[6~"},
    {0x70, "\x1b[[A"},  {0x71, "\x1b[[B"},  {0x72, "\x1b[[C"},  {0x73, "\x1b[[D"},  {0x74, "\x1b[[E"},
    {0x75, "\x1b[17~"}, {0x76, "\x1b[18~"}, {0x77, "\x1b[19~"}, {0x78, "\x1b[20~"}, {0x79, "\x1b[21~"},
    {0x7A, "\x1b[23~"}, {0x7B, "\x1b[24~"},
};

std::string vt_sequence(uint16_t virtual_key)
{
    for (const VtKey& key : kVtKeys) {
        if (key.virtual_key == virtual_key) {
            return key.sequence;
        }
    }
    return "";
}

// With Alt the _getch codes say so themselves: no ESC in front.
std::string getch_codes(const KeyPress& key)
{
    for (const ExtendedKey& extended : kExtendedKeys) {
        if (extended.virtual_key != key.virtual_key) {
            continue;
        }
        const uint8_t code = key.alt ? extended.alt : key.ctrl ? extended.ctrl : key.shift ? extended.shift : extended.plain;
        // _getch gives Alt with a grey key behind 0x00.
        const uint8_t prefix = key.alt && extended.prefix == 0xE0 && extended.virtual_key != 0x7A &&
                                       extended.virtual_key != 0x7B
                                   ? 0x00
                                   : extended.prefix;
        return {static_cast<char>(prefix), static_cast<char>(code)};
    }
    return "";
}

bool is_digit_or_separator(char c) { return (c >= '0' && c <= '9') || c == ';'; }

// The length of a terminal's answer at `at`, 0 when none begins there.
size_t answer_length(const std::string& keys, size_t at)
{
    if (keys.compare(at, 2, "\x1B[") != 0) {
        return 0;
    }
    size_t end = at + 2;
    const bool attributes = end < keys.size() && (keys[end] == '?' || keys[end] == '>');
    end += attributes ? 1 : 0;
    const size_t digits = end;
    while (end < keys.size() && is_digit_or_separator(keys[end])) {
        ++end;
    }
    if (end == keys.size() || end == digits) {
        return 0;
    }
    const bool report = !attributes && keys[end] == 'R' && keys.find(';', digits) < end;
    return (attributes && keys[end] == 'c') || report ? end + 1 - at : 0;
}

}  // namespace

std::string key_bytes(const KeyPress& key, bool vt_keys)
{
    std::string bytes;
    bool own_prefix = false;
    if (key.virtual_key == kVkEscape) {
        bytes = std::string(1, kEscape);
    } else if (vt_keys && key.virtual_key == kVkBackspace) {
        bytes = std::string(1, kDelete);
    } else if (!key.character.empty()) {
        bytes = key.character;
    } else if (vt_keys) {
        bytes = vt_sequence(key.virtual_key);
    } else {
        bytes = getch_codes(key);
        own_prefix = true;
    }
    if (key.alt && !own_prefix && !bytes.empty()) {
        bytes.insert(bytes.begin(), kEscape);
    }
    return bytes;
}

int cursor_requests(const uint8_t* bytes, size_t count)
{
    static const char kRequest[] = "\x1B[6n";
    const size_t length = sizeof kRequest - 1;
    int requests = 0;
    for (size_t at = 0; at + length <= count; ++at) {
        if (std::memcmp(bytes + at, kRequest, length) == 0) {
            ++requests;
        }
    }
    return requests;
}

void drop_terminal_answers(std::string& keys)
{
    size_t at = 0;
    while ((at = keys.find(kEscape, at)) != std::string::npos) {
        const size_t length = answer_length(keys, at);
        if (length > 0) {
            keys.erase(at, length);
        } else {
            ++at;
        }
    }
}
