#include "command_line.h"

#include "names.h"
#include "port_list.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace {

std::string devices_under_dev() { return serial_device_list("/dev", "/sys"); }

}  // namespace

Settings read_command_line(int argc, const char* const argv[])
{
    return read_settings(quorvel_program(), argc - 1, argv + 1, linux_names());
}

int answer_without_line(const Settings& settings)
{
    return answer_without_line(quorvel_program(), settings, devices_under_dev);
}

void list_devices_if_missing(const Settings& settings)
{
    struct stat status {};
    if (stat(settings.device.c_str(), &status) != 0 && errno == ENOENT) {
        std::fputs(devices_under_dev().c_str(), stderr);
    }
}
