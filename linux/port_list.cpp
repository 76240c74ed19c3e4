#include "port_list.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <set>

namespace {

// Entries of `directory` whose names begin with `prefix`.
std::vector<std::string> names_in(const std::string& directory, const std::string& prefix)
{
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    if (!dir) {
        return names;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end(), comes_before);
    return names;
}

// Where a path leads, "" when it leads nowhere.
std::string resolved(const std::string& path)
{
    std::unique_ptr<char, void (*)(void*)> target(realpath(path.c_str(), nullptr), std::free);
    return target ? target.get() : "";
}

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::string parent_of(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// The first line of a sysfs attribute, "" when there is none.
std::string attribute(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

bool begins_with(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// A ttyS with no UART behind it (most of ttyS0..31 on a PC) has type 0, unknown.
bool has_hardware(const std::string& tty_dir, const std::string& name)
{
    if (resolved(tty_dir + "/device").empty()) {
        return false;
    }
    const std::string type = attribute(tty_dir + "/type");
    return !begins_with(name, "ttyS") || (!type.empty() && type != "0");
}

// The driver nearest the device; the serial core's own ("port", "ctrl") say
// nothing, so the one above them is named.
std::string driver_of(const std::string& device, const std::string& sys)
{
    for (std::string dir = device; begins_with(dir, sys) && dir.size() > sys.size(); dir = parent_of(dir)) {
        const std::string driver = base_name(resolved(dir + "/driver"));
        if (!resolved(dir + "/driver").empty() && driver != "port" && driver != "ctrl") {
            return driver;
        }
    }
    return "";
}

// "USB 0403:6001 FTDI FT232R USB UART, serial A1B2", from the USB device above the tty.
std::string usb_details(const std::string& device, const std::string& sys)
{
    for (std::string dir = device; begins_with(dir, sys) && dir.size() > sys.size(); dir = parent_of(dir)) {
        const std::string vendor = attribute(dir + "/idVendor");
        if (vendor.empty()) {
            continue;
        }
        std::string text = "USB " + vendor + ":" + attribute(dir + "/idProduct");
        for (const char* name : {"/manufacturer", "/product"}) {
            const std::string value = attribute(dir + name);
            text += value.empty() ? "" : " " + value;
        }
        const std::string serial = attribute(dir + "/serial");
        return text + (serial.empty() ? "" : ", serial " + serial);
    }
    return "";
}

// The USB device nearest above `device`: its directory, "" when it has none.
std::string usb_device_above(const std::string& device, const std::string& sys)
{
    for (std::string dir = device; begins_with(dir, sys) && dir.size() > sys.size(); dir = parent_of(dir)) {
        if (!attribute(dir + "/idVendor").empty()) {
            return dir;
        }
    }
    return "";
}

std::string details_of(const std::string& name, const std::string& sys)
{
    const std::string device = resolved(sys + "/class/tty/" + name + "/device");
    if (device.empty()) {
        return "";
    }
    const std::string resolved_sys = resolved(sys);
    const std::string driver = driver_of(device, resolved_sys);
    const std::string usb = usb_details(device, resolved_sys);
    return driver + (!driver.empty() && !usb.empty() ? ", " : "") + usb;
}

int kind_rank(const std::string& name)
{
    const char* kinds[] = {"ttyUSB", "ttyACM"};
    for (int rank = 0; rank < 2; ++rank) {
        if (begins_with(name, kinds[rank])) {
            return rank;
        }
    }
    return 2;
}

std::vector<std::string> device_names(const std::string& dev, const std::string& sys)
{
    std::set<std::string> names;
    const std::string ttys = sys + "/class/tty";
    for (const std::string& name : names_in(ttys, "")) {
        if (has_hardware(ttys + "/" + name, name)) {
            names.insert(name);
        }
    }
    for (const char* kind : {"ttyUSB", "ttyACM", "ttyAMA"}) {
        for (const std::string& name : names_in(dev, kind)) {
            names.insert(name);
        }
    }
    std::vector<std::string> ordered(names.begin(), names.end());
    std::sort(ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) {
        return kind_rank(a) != kind_rank(b) ? kind_rank(a) < kind_rank(b) : comes_before(a, b);
    });
    return ordered;
}

}  // namespace

std::vector<SerialDevice> serial_devices(const std::string& dev, const std::string& sys)
{
    std::vector<SerialDevice> devices;
    for (const char* links : {"/serial/by-id", "/serial/by-path"}) {
        for (const std::string& name : names_in(dev + links, "")) {
            const std::string target = resolved(dev + links + "/" + name);
            devices.push_back({dev + links + "/" + name, target.empty() ? "(nothing)" : target});
        }
    }
    for (const std::string& name : device_names(dev, sys)) {
        devices.push_back({dev + "/" + name, "", details_of(name, sys)});
    }
    return devices;
}

std::string serial_device_list(const std::string& dev, const std::string& sys)
{
    return device_list_text(serial_devices(dev, sys), "Serial devices:",
                            ("No serial device in " + sys + "/class/tty, " + dev + "/serial, " + dev + "/ttyUSB*, " +
                             dev + "/ttyACM* or " + dev + "/ttyAMA*")
                                .c_str());
}

std::string usb_device_path(const UsbIdentity& identity, const std::string& dev, const std::string& sys)
{
    const std::string resolved_sys = resolved(sys);
    const std::string ttys = sys + "/class/tty";
    for (const std::string& name : names_in(ttys, "")) {
        const std::string usb = usb_device_above(resolved(ttys + "/" + name + "/device"), resolved_sys);
        if (!usb.empty() &&
            identity.matches(attribute(usb + "/idVendor"), attribute(usb + "/idProduct"), attribute(usb + "/serial"))) {
            return dev + "/" + name;
        }
    }
    return "";
}
