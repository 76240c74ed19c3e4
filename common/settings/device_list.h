#pragma once
// The serial devices present, as both programs print them.

#include <string>
#include <vector>

struct SerialDevice {
    std::string name;    // "/dev/serial/by-id/usb-FTDI_...", "/dev/ttyUSB0", "COM3"
    std::string target;  // where a link leads; empty for a device itself
    std::string details = {};  // "ftdi_sio, USB 0403:6001 FTDI FT232R USB UART, serial A1B2"; may be empty
};

// Orders names the way a person counts: COM2 before COM10, ttyUSB2 before ttyUSB10.
bool comes_before(const std::string& a, const std::string& b);

// `heading` and one device a line ("  name -> target", "  name (details)"),
// or `none` alone.
std::string device_list_text(const std::vector<SerialDevice>& devices, const char* heading, const char* none);
