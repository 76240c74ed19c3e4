#include "command_line.h"

#include "extencao.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultRate = 9600;
constexpr int kLowestRate = 300;
constexpr int kHighestRate = 115200;

bool sets_rate(const char* argument)
{
    return argument[0] == 'b' && std::strchr(argument, '=') != nullptr;
}

// "COM3" and "com3" only: the case must be the same in all three letters.
bool names_port(const char* argument)
{
    const bool prefix = std::strncmp(argument, "com", 3) == 0 || std::strncmp(argument, "COM", 3) == 0;
    return prefix && std::isdigit(static_cast<unsigned char>(argument[3])) != 0;
}

}  // namespace

Settings read_command_line(int argc, const char* const argv[])
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (sets_rate(argument)) {
            settings.rate = std::atoi(std::strchr(argument, '=') + 1);
        }
        if (settings.rate < kLowestRate || settings.rate > kHighestRate) {
            settings.rate = kDefaultRate;
        }
        // A rate argument may also name the port or the file ("b=19200.hex").
        if (names_port(argument)) {
            settings.port = argument;
        } else if (is_hex_file_name(argument)) {
            settings.upload_file = argument;
        }
    }
    return settings;
}
