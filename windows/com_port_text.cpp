#include "com_port_text.h"

#include "settings/device_list.h"

#include <algorithm>

namespace {

// Windows ends a port's friendly name with the port itself: said once is enough.
std::string adapter_name(const ComPort& port)
{
    const std::string own = " (" + port.name + ")";
    const std::string& friendly = port.friendly;
    if (friendly.size() > own.size() && friendly.compare(friendly.size() - own.size(), own.size(), own) == 0) {
        return friendly.substr(0, friendly.size() - own.size());
    }
    return friendly;
}

}  // namespace

std::string com_port_list_text(std::vector<ComPort> ports)
{
    std::stable_sort(ports.begin(), ports.end(),
                     [](const ComPort& a, const ComPort& b) { return comes_before(a.name, b.name); });
    std::vector<SerialDevice> devices;
    for (const ComPort& port : ports) {
        if (!devices.empty() && devices.back().name == port.name) {
            if (devices.back().details.empty()) {
                devices.back().details = adapter_name(port);
            }
            continue;
        }
        devices.push_back({port.name, "", adapter_name(port)});
    }
    return device_list_text(devices, "Portas COM:", "Nenhuma porta COM encontrada");
}
