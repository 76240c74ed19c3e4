#include "command_line.h"

#include "port_list.h"

#include <cstdio>

Settings read_command_line(int argc, const char* const argv[])
{
    return read_arguments(quorvane_program(), argc - 1, argv + 1);
}

int answer_without_line(const Settings& settings)
{
    return answer_without_line(quorvane_program(), settings, com_port_list);
}

void list_ports_if_missing(const Settings& settings)
{
    if (!port_exists(settings.device.c_str())) {
        std::fputs(com_port_list().c_str(), stderr);
    }
}
