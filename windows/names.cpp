#include "names.h"

#include "port_list.h"

#include <cctype>
#include <cstdlib>

namespace {

bool same_letter(char a, char b)
{
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

bool wildcard_match(const char* pattern, const char* name)
{
    if (*pattern == '\0') {
        return *name == '\0';
    }
    if (*pattern == '*') {
        return wildcard_match(pattern + 1, name) || (*name != '\0' && wildcard_match(pattern, name + 1));
    }
    return *name != '\0' && (*pattern == '?' || same_letter(*pattern, *name)) && wildcard_match(pattern + 1, name + 1);
}

// Port names are used as they are written: COM3, \\.\COM12.
std::string as_written(const std::string& name) { return name; }

// What a profile's `~` stands for.
std::string home_folder()
{
    const char* home = std::getenv("USERPROFILE");
    return home != nullptr ? home : "";
}

}  // namespace

std::string default_config_path()
{
    const char* app_data = std::getenv("APPDATA");
    return app_data != nullptr && app_data[0] != '\0' ? std::string(app_data) + "\\quorvane\\config" : "";
}

bool first_match(const std::string& pattern, std::string& path)
{
    for (const SerialDevice& port : com_ports()) {
        if (wildcard_match(pattern.c_str(), port.name.c_str())) {
            path = port.name;
            return true;
        }
    }
    return false;
}

PlatformNames windows_names() { return {default_config_path(), as_written, first_match, home_folder()}; }
