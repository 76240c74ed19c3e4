#include "port_list.h"

#include "com_port_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <windows.h>
#include <setupapi.h>

namespace {

constexpr DWORD kFirstNamesSize = 64 * 1024;
constexpr DWORD kMostValue = 256;

// The class of serial and parallel ports, {4D36E978-E325-11CE-BFC1-08002BE10318}.
const GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

bool same_name(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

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

std::vector<std::string> dos_com_names()
{
    std::vector<std::string> ports;
    const std::vector<char> names = dos_device_names();
    for (const char* name = names.data(); !names.empty() && *name != '\0'; name += std::strlen(name) + 1) {
        if (is_com_port_name(name)) {
            ports.emplace_back(name);
        }
    }
    return ports;
}

// The serial devices map: Windows keeps there the ports whose device is
// there now (an adapter pulled out leaves it).
bool mapped_com_names(std::vector<std::string>& ports)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    for (DWORD i = 0;; ++i) {
        char value[kMostValue];
        DWORD value_size = sizeof value;
        BYTE data[kMostValue] = {};
        DWORD data_size = sizeof data - 1;
        DWORD type = 0;
        const LONG result = RegEnumValueA(key, i, value, &value_size, nullptr, &type, data, &data_size);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result == ERROR_SUCCESS && type == REG_SZ && is_com_port_name(reinterpret_cast<char*>(data))) {
            ports.emplace_back(reinterpret_cast<char*>(data));
        }
    }
    RegCloseKey(key);
    return true;
}

bool under_wine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Under wine every COM name has a device, a link in the prefix's dosdevices
// to wherever it was pointed: one that leads nowhere is no port. The link
// is only looked at, never opened (an open raises a real line's DTR).
bool wine_link_leads_somewhere(const std::string& name)
{
    char folder[MAX_PATH];
    std::string prefix;
    DWORD length = GetEnvironmentVariableA("WINEPREFIX", folder, sizeof folder);
    if (length > 0 && length < sizeof folder) {
        prefix = folder;
    } else if ((length = GetEnvironmentVariableA("HOME", folder, sizeof folder)) > 0 && length < sizeof folder) {
        prefix = std::string(folder) + "/.wine";
    } else {
        return true;
    }
    std::string link = name;
    std::transform(link.begin(), link.end(), link.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (GetFileAttributesA(("\\\\?\\unix" + prefix + "/dosdevices/" + link).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// The ports Windows has a device for, with the device's friendly name.
std::vector<ComPort> port_devices()
{
    std::vector<ComPort> found;
    const HDEVINFO set = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        return found;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) {
            continue;
        }
        BYTE port[kMostValue] = {};
        DWORD size = sizeof port - 1;
        DWORD type = 0;
        const bool named = RegQueryValueExA(key, "PortName", nullptr, &type, port, &size) == ERROR_SUCCESS &&
                           type == REG_SZ && is_com_port_name(reinterpret_cast<char*>(port));
        RegCloseKey(key);
        if (!named) {
            continue;  // a printer port (LPT1)
        }
        BYTE friendly[kMostValue] = {};
        SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_FRIENDLYNAME, nullptr, friendly, sizeof friendly - 1,
                                          nullptr);
        found.push_back({reinterpret_cast<char*>(port), reinterpret_cast<char*>(friendly)});
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

// The ports present: the serial devices map (the DOS names where there is
// none), those under wine whose link leads nowhere left out, each with its
// adapter's name where Windows has one.
std::vector<ComPort> present_ports()
{
    std::vector<std::string> names;
    if (!mapped_com_names(names)) {
        names = dos_com_names();
    }
    const bool wine = under_wine();
    std::vector<ComPort> ports;
    for (const std::string& name : names) {
        if (!wine || wine_link_leads_somewhere(name)) {
            ports.push_back({name, ""});
        }
    }
    for (const ComPort& device : port_devices()) {
        const auto known = std::find_if(ports.begin(), ports.end(),
                                        [&device](const ComPort& port) { return same_name(port.name, device.name); });
        if (known == ports.end()) {
            ports.push_back(device);
        } else {
            known->friendly = device.friendly;
        }
    }
    return ports;
}

}  // namespace

std::vector<SerialDevice> com_ports()
{
    std::vector<SerialDevice> ports;
    for (const ComPort& port : present_ports()) {
        ports.push_back({port.name, "", port.friendly});
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return comes_before(a.name, b.name); });
    return ports;
}

std::string com_port_list()
{
    return com_port_list_text(present_ports());
}

// The DOS device name: "\\.\COM12" is COM12, and "com1.hex" COM1, as
// Windows reads a device's name whatever its ending.
bool port_exists(const char* name)
{
    const char* const prefix = "\\\\.\\";
    std::string port = std::strncmp(name, prefix, std::strlen(prefix)) == 0 ? name + std::strlen(prefix) : name;
    port = port.substr(0, port.find('.'));
    for (const ComPort& present : present_ports()) {
        if (same_name(present.name, port)) {
            return true;
        }
    }
    return false;
}
