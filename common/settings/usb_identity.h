#pragma once
// A port named by the USB identity of the adapter or board behind it,
// "usb:0403:6001" or "usb:0403:6001:A10K3QZ": found under whatever name the
// system gave it this time, so a board that comes back as ttyACM1 instead of
// ttyACM0 (its bootloader on a USB port of its own, an adapter plugged into
// another socket) is still the same port.

#include <string>

struct UsbIdentity {
    std::string vendor;   // four hex digits, lower case
    std::string product;
    std::string serial;   // "" matches any
    // Whether a device's own ids and serial number (as sysfs gives them) are these.
    bool matches(const std::string& vendor_id, const std::string& product_id, const std::string& serial_number) const;
};

// Whether `name` is one ("usb:" first).
bool is_usb_identity(const std::string& name);

// "usb:VVVV:PPPP[:SERIAL]", the ids in hex of any case. "" when read, else why not.
std::string parse_usb_identity(const std::string& name, UsbIdentity& identity);
