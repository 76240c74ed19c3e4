#pragma once
// The serial devices present on this machine.

#include "device_list.h"

#include <string>
#include <vector>

// Under `dev` (normally "/dev"): serial/by-id/* with where each one leads,
// then ttyUSB*, then ttyACM*, each kind in counting order.
std::vector<SerialDevice> serial_devices(const std::string& dev);

// The list as quorvel prints it.
std::string serial_device_list(const std::string& dev);
