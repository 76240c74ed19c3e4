#include "terminal/command_keys.h"

#include <cctype>

namespace {

constexpr int kControlMask = 0x1F;
const char kKeyPunctuation[] = "[\\]^_";

}  // namespace

int parse_key_name(const std::string& text)
{
    std::string rest;
    for (const char* prefix : {"C-", "c-", "Ctrl-", "ctrl-", "CTRL-", "^"}) {
        const std::string p = prefix;
        if (text.compare(0, p.size(), p) == 0) {
            rest = text.substr(p.size());
            break;
        }
    }
    if (rest.size() != 1) {
        return -1;
    }
    const unsigned char c = static_cast<unsigned char>(rest[0]);
    if (std::isalpha(c) != 0) {
        return std::toupper(c) & kControlMask;
    }
    for (const char* p = kKeyPunctuation; *p != '\0'; ++p) {
        if (*p == static_cast<char>(c)) {
            return c & kControlMask;
        }
    }
    return -1;
}

std::string key_name(int key)
{
    const int shown = key | 0x40;
    const char letter = static_cast<char>(std::isupper(shown) != 0 ? std::tolower(shown) : shown);
    return std::string("C-") + letter;
}

std::string keys_named(const std::string& text, int command_key)
{
    if (command_key < 0) {
        return text;
    }
    std::string named = text;
    for (const CommandKey& entry : command_keys()) {
        if (entry.stands_for == nullptr) {
            continue;
        }
        const std::string key = entry.stands_for;
        const std::string with_command_key = key_name(command_key) + " " + entry.letter;
        for (size_t at = named.find(key); at != std::string::npos; at = named.find(key, at + with_command_key.size())) {
            named.replace(at, key.size(), with_command_key);
        }
    }
    return named;
}

std::string command_help(int command_key, bool portuguese)
{
    const std::string name = key_name(command_key);
    std::string line = name + (portuguese ? " e depois: " : " then: ");
    for (const CommandKey& key : command_keys()) {
        line += std::string(1, key.letter) + " " + (portuguese ? key.portuguese : key.english) + ", ";
    }
    return line + name + (portuguese ? " envia " : " sends ") + name;
}

CommandKeys::Sorted CommandKeys::take(uint8_t key)
{
    if (!armed_) {
        armed_ = key == command_key_;
        return {armed_ ? Sorted::Kind::kHeld : Sorted::Kind::kSend, key, nullptr};
    }
    armed_ = false;
    if (key == command_key_) {
        return {Sorted::Kind::kSend, key, nullptr};
    }
    for (const CommandKey& entry : command_keys()) {
        if (static_cast<uint8_t>(entry.letter) == key) {
            return {Sorted::Kind::kCommand, key, &entry};
        }
    }
    return {Sorted::Kind::kUnknown, key, nullptr};
}
