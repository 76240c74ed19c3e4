#include "names.h"

#include "network_line.h"
#include "settings/usb_identity.h"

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
    return name.find('/') == std::string::npos && !is_network_line(name) && !is_usb_identity(name) ? "/dev/" + name
                                                                                                  : name;
}

namespace {

constexpr char kDevices[] = "/dev/";
// Where udev names USB serial adapters by maker and serial number.
constexpr char kDevicesById[] = "/dev/serial/by-id/";

bool first_glob_match(const std::string& pattern, std::string& path)
{
    glob_t found{};
    const bool matched = glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    if (matched) {
        path = found.gl_pathv[0];
    }
    globfree(&found);
    return matched;
}

std::string home_folder()
{
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

}  // namespace

// A short name's pattern (usb-FTDI_*, made /dev/usb-FTDI_*) is looked for
// in /dev/, then among the adapters' names in /dev/serial/by-id/.
bool first_match_in(const std::string& pattern, const std::string& devices, const std::string& by_id,
                    std::string& path)
{
    if (is_network_line(pattern)) {
        path = pattern;
        return true;
    }
    if (first_glob_match(pattern, path)) {
        return true;
    }
    const bool in_devices = pattern.compare(0, devices.size(), devices) == 0;
    const std::string name = in_devices ? pattern.substr(devices.size()) : "";
    return in_devices && name.find('/') == std::string::npos && first_glob_match(by_id + name, path);
}

bool first_match(const std::string& pattern, std::string& path)
{
    return first_match_in(pattern, kDevices, kDevicesById, path);
}

PlatformNames linux_names() { return {default_config_path(), full_port_name, first_match, home_folder()}; }
