#pragma once
// The COM ports this system knows.

#include "settings/device_list.h"

#include <vector>

// The COM ports among the system's DOS device names, in counting order.
std::vector<SerialDevice> com_ports();

// The list as quorvane prints it.
std::string com_port_list();

// True when the system has a device called `name` ("COM3").
bool port_exists(const char* name);
