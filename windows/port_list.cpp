#include "port_list.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <windows.h>

namespace {

constexpr DWORD kFirstNamesSize = 64 * 1024;

bool is_com_port_name(const char* name)
{
    if (_strnicmp(name, "COM", 3) != 0 || name[3] == '\0') {
        return false;
    }
    for (const char* c = name + 3; *c != '\0'; ++c) {
        if (std::isdigit(static_cast<unsigned char>(*c)) == 0) {
            return false;
        }
    }
    return true;
}

// Every DOS device name, NUL-separated; the buffer grows until they fit.
std::vector<char> dos_device_names()
{
    std::vector<char> names(kFirstNamesSize);
    while (QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size())) == 0) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return {};
        }
        names.resize(names.size() * 2);
    }
    return names;
}

// What the name stands for ("\\Device\\Serial0"), "" when the system has no such device.
std::string device_target(const char* name)
{
    char target[MAX_PATH];
    return QueryDosDeviceA(name, target, MAX_PATH) != 0 ? target : "";
}

}  // namespace

std::vector<SerialDevice> com_ports()
{
    std::vector<SerialDevice> ports;
    const std::vector<char> names = dos_device_names();
    for (const char* name = names.data(); !names.empty() && *name != '\0'; name += std::strlen(name) + 1) {
        if (is_com_port_name(name)) {
            ports.push_back({name, device_target(name)});
        }
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return comes_before(a.name, b.name); });
    return ports;
}

std::string com_port_list()
{
    return device_list_text(com_ports(), "Portas COM:", "Nenhuma porta COM encontrada");
}

// The DOS device name: "\\.\COM12" is COM12.
bool port_exists(const char* name)
{
    const char* const prefix = "\\\\.\\";
    const bool device_path = std::strncmp(name, prefix, std::strlen(prefix)) == 0;
    return !device_target(device_path ? name + std::strlen(prefix) : name).empty();
}
