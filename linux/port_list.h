#pragma once
// The serial devices present on this machine, from /dev and /sys.

#include "settings/device_list.h"
#include "settings/usb_identity.h"

#include <string>
#include <vector>

// Under `dev` (normally "/dev") and `sys` (normally "/sys"): the links of
// serial/by-id and serial/by-path with where each one leads, then the
// devices: every tty of sys/class/tty with a device behind it (ttyS* only
// with a UART behind it), and dev's ttyUSB*, ttyACM* and ttyAMA*; USB ones
// first, then ACM, then the rest, each kind in counting order. Each device
// has its driver and, on USB, the vendor and product ids, the maker's and
// product's names and the serial number.
std::vector<SerialDevice> serial_devices(const std::string& dev, const std::string& sys);

// The list as quorvel prints it.
std::string serial_device_list(const std::string& dev, const std::string& sys);

// The tty whose USB device (the nearest one above it in `sys`) has
// `identity`'s ids and serial number, as its name under `dev`
// ("/dev/ttyACM1"); "" when none is there. Of two that match (an adapter
// with two ports), the first in counting order.
std::string usb_device_path(const UsbIdentity& identity, const std::string& dev, const std::string& sys);
