#include "names.h"

#include "network_line.h"

#include <cstdlib>
#include <glob.h>

std::string default_config_path()
{
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    if (config_home != nullptr && config_home[0] == '/') {
        return std::string(config_home) + "/quorvel/config";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.config/quorvel/config";
    }
    return "";
}

std::string full_port_name(const std::string& name)
{
    return name.find('/') == std::string::npos && !is_network_line(name) ? "/dev/" + name : name;
}

bool first_match(const std::string& pattern, std::string& path)
{
    if (is_network_line(pattern)) {
        path = pattern;
        return true;
    }
    glob_t found{};
    const bool matched = glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    if (matched) {
        path = found.gl_pathv[0];
    }
    globfree(&found);
    return matched;
}

PlatformNames linux_names() { return {default_config_path(), full_port_name, first_match}; }
