#include "command_line.h"

#include "port_list.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace {

const char kDeviceDirectory[] = "/dev";

}  // namespace

Settings read_command_line(int argc, const char* const argv[])
{
    return read_arguments(quorvel_program(), argc - 1, argv + 1);
}

void print_warnings(const Settings& settings)
{
    for (const std::string& warning : settings.warnings) {
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
}

int answer_without_line(const Settings& settings)
{
    std::string answer;
    switch (settings.action) {
    case Action::help: answer = help_text(quorvel_program()); break;
    case Action::version: answer = version_text(quorvel_program()); break;
    case Action::list: answer = serial_device_list(kDeviceDirectory); break;
    case Action::terminal: break;
    }
    std::fputs(answer.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

void list_devices_if_missing(const Settings& settings)
{
    struct stat status {};
    if (stat(settings.device.c_str(), &status) != 0 && errno == ENOENT) {
        std::fputs(serial_device_list(kDeviceDirectory).c_str(), stderr);
    }
}
