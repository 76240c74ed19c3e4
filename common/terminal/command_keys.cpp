#include "terminal/command_keys.h"

#include <cctype>

namespace {

constexpr int kControlMask = 0x1F;
const char kKeyPunctuation[] = "[\\]^_";

}  // namespace

const std::vector<CommandKey>& command_keys()
{
    static const std::vector<CommandKey> keys{
        {.letter = 'q', .command = Command::kQuit, .english = "quit", .portuguese = "sai"},
        {.letter = 'r', .command = Command::kReset, .english = "reset (DTR pulse)", .portuguese = "reset (pulso DTR)"},
        {.letter = 'b', .command = Command::kBreak, .english = "break", .portuguese = "break"},
        {.letter = 'u', .command = Command::kUpload, .english = "upload a HEX file", .portuguese = "envia arquivo hex"},
        {.letter = 'e', .command = Command::kEcho, .english = "echo", .portuguese = "eco"},
        {.letter = 't', .command = Command::kTimestamps, .english = "timestamps", .portuguese = "hora"},
        {.letter = 'x', .command = Command::kHex, .english = "hex view", .portuguese = "hexa"},
        {.letter = 'l', .command = Command::kLog, .english = "log", .portuguese = "log"},
        {.letter = 'B', .command = Command::kRate, .english = "rate", .portuguese = "velocidade"},
        {.letter = 'd', .command = Command::kToggleDtr, .english = "DTR on/off", .portuguese = "DTR liga/desliga"},
        {.letter = 'g', .command = Command::kToggleRts, .english = "RTS on/off", .portuguese = "RTS liga/desliga"},
        {.letter = 'p', .command = Command::kPulse, .english = "DTR pulse", .portuguese = "pulso DTR"},
        {.letter = 'h', .command = Command::kHexInput, .english = "hex input", .portuguese = "entrada hexa"},
        {.letter = 'n', .command = Command::kEnter, .english = "what Enter sends", .portuguese = "o que Enter envia"},
        {.letter = 'm', .command = Command::kMap, .english = "line-end map", .portuguese = "mapa de fim de linha"},
        {.letter = 'f', .command = Command::kFiles, .english = "file service", .portuguese = "servi\xE7o de arquivos"},
        {.letter = 'T', .command = Command::kStampFormat, .english = "timestamp format",
         .portuguese = "formato da hora"},
        {.letter = 's', .command = Command::kSettings, .english = "settings and counts", .portuguese = "ajustes e contagens"},
        {.letter = '?', .command = Command::kHelp, .english = "this help", .portuguese = "esta ajuda"},
    };
    return keys;
}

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
    struct KeyOfCommand {
        const char* key;
        Command command;
    };
    static constexpr KeyOfCommand kActingKeys[] = {
        {.key = "Ctrl-X", .command = Command::kQuit},
        {.key = "Ctrl-R", .command = Command::kReset},
        {.key = "Ctrl-U", .command = Command::kUpload},
    };
    if (command_key < 0) {
        return text;
    }
    std::string named = text;
    for (const KeyOfCommand& acting : kActingKeys) {
        const std::string key = acting.key;
        std::string with_command_key = key_name(command_key);
        for (const CommandKey& entry : command_keys()) {
            if (entry.command == acting.command) {
                with_command_key += std::string(" ") + entry.letter;
            }
        }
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
        return {armed_ ? Sorted::Kind::kHeld : Sorted::Kind::kSend, key, Command::kHelp};
    }
    armed_ = false;
    if (key == command_key_) {
        return {Sorted::Kind::kSend, key, Command::kHelp};
    }
    for (const CommandKey& entry : command_keys()) {
        if (static_cast<uint8_t>(entry.letter) == key) {
            return {Sorted::Kind::kCommand, key, entry.command};
        }
    }
    return {Sorted::Kind::kUnknown, key, Command::kHelp};
}
