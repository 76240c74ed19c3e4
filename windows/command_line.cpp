/*
 * Turns the arguments into a Settings and answers the requests that need no port. Answers are
 * gathered in one string for standard output; errors, warnings and the port list after a failed
 * open go to standard error.
 */
#include "command_line.h"

#include "console_text.h"
#include "names.h"
#include "port_list.h"

#include <cstdio>

Settings read_command_line(int argc, const char* const argv[])
{
    return read_settings(quorvane_program(), argc - 1, argv + 1, windows_names());
}

// The texts are Latin-1, as all of quorvane's own: a console shows them as
// the letters meant.
int answer_without_line(const Settings& settings)
{
    std::string answer;
    if (settings.action == Action::help) {
        answer = help_text(quorvane_program()) + "\n" + quorvane_help_in_english();
    } else if (settings.action == Action::version) {
        answer = version_text(quorvane_program());
    } else if (settings.action == Action::list) {
        answer = com_port_list();
    } else if (settings.action == Action::profiles) {
        answer = settings.profiles_text;
    } else if (settings.action == Action::error) {
        for (const std::string& error : settings.errors) {
            print_latin1(stderr, (error + "\n").c_str());
        }
        return 1;
    }
    // An action that matches no branch leaves the answer empty, so nothing is shown.
    print_latin1(stdout, answer.c_str());
    // Reflects writes made through the stream, to a file or pipe; on a console print_latin1 goes
    // round the stream.
    return std::ferror(stdout) ? 1 : 0;
}

void print_latin1_warnings(const Settings& settings)
{
    for (const std::string& warning : settings.warnings) {
        print_latin1(stderr, (warning + "\n").c_str());
    }
}

void list_ports_if_missing(const Settings& settings)
{
    if (!port_exists(settings.device.c_str())) {
        print_latin1(stderr, com_port_list().c_str());
    }
}
