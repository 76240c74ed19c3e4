#include "command_line.h"

#include "port_list.h"

#include <cstdio>

Settings read_command_line(int argc, const char* const argv[])
{
    return read_arguments(quorvane_program(), argc - 1, argv + 1);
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
    case Action::help: answer = help_text(quorvane_program()); break;
    case Action::version: answer = version_text(quorvane_program()); break;
    case Action::list: answer = com_port_list(); break;
    case Action::terminal: break;
    }
    std::fputs(answer.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

void list_ports_if_missing(const Settings& settings)
{
    if (!port_exists(settings.device.c_str())) {
        std::fputs(com_port_list().c_str(), stderr);
    }
}
