#include "settings/usb_identity.h"

#include <cctype>

namespace {

const char kPrefix[] = "usb:";

std::string lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool is_hex_id(const std::string& text)
{
    if (text.size() != 4) {
        return false;
    }
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool UsbIdentity::matches(const std::string& vendor_id, const std::string& product_id,
                          const std::string& serial_number) const
{
    return lower(vendor_id) == vendor && lower(product_id) == product && (serial.empty() || serial_number == serial);
}

bool is_usb_identity(const std::string& name) { return name.compare(0, sizeof kPrefix - 1, kPrefix) == 0; }

std::string parse_usb_identity(const std::string& name, UsbIdentity& identity)
{
    const std::string rest = name.substr(sizeof kPrefix - 1);
    const size_t first = rest.find(':');
    const size_t second = first == std::string::npos ? std::string::npos : rest.find(':', first + 1);
    UsbIdentity read;
    read.vendor = lower(rest.substr(0, first));
    read.product = first == std::string::npos ? "" : lower(rest.substr(first + 1, second - first - 1));
    read.serial = second == std::string::npos ? "" : rest.substr(second + 1);
    if (!is_usb_identity(name) || !is_hex_id(read.vendor) || !is_hex_id(read.product) ||
        (second != std::string::npos && read.serial.empty())) {
        return "\"" + name + "\" is not usb:VENDOR:PRODUCT[:SERIAL] (the ids four hex digits each, as --list shows them)";
    }
    identity = read;
    return "";
}
