#include "command_line.h"

#include <cstdlib>
#include <cstring>

Settings read_command_line(int argc, const char* const argv[])
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strncmp(argument, "b=", 2) == 0) {
            settings.rate = std::atoi(argument + 2);
        } else if (std::strncmp(argument, "/dev/", 5) == 0) {
            settings.device = argument;
        } else {
            settings.upload_file = argument;
        }
    }
    return settings;
}
