#include "port_list.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <memory>

namespace {

// Entries of `directory` whose names begin with `prefix`, as full paths.
std::vector<std::string> entries(const std::string& directory, const std::string& prefix)
{
    std::vector<std::string> paths;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    if (!dir) {
        return paths;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name.compare(0, prefix.size(), prefix) == 0) {
            paths.push_back(directory + "/" + name);
        }
    }
    std::sort(paths.begin(), paths.end(), comes_before);
    return paths;
}

// Where a by-id link leads, "" when it leads nowhere.
std::string resolved(const std::string& link)
{
    std::unique_ptr<char, void (*)(void*)> target(realpath(link.c_str(), nullptr), std::free);
    return target ? target.get() : "";
}

}  // namespace

std::vector<SerialDevice> serial_devices(const std::string& dev)
{
    std::vector<SerialDevice> devices;
    for (const std::string& link : entries(dev + "/serial/by-id", "")) {
        const std::string target = resolved(link);
        devices.push_back({link, target.empty() ? "(nothing)" : target});
    }
    for (const char* kind : {"ttyUSB", "ttyACM"}) {
        for (const std::string& device : entries(dev, kind)) {
            devices.push_back({device, ""});
        }
    }
    return devices;
}

std::string serial_device_list(const std::string& dev)
{
    return device_list_text(serial_devices(dev), "Serial devices:",
                            ("No serial device in " + dev + "/serial/by-id, " + dev + "/ttyUSB* or " + dev + "/ttyACM*")
                                .c_str());
}
