#pragma once

#include <string>

struct Settings {
    std::string device = "/dev/ttyUSB0";
    int rate = -1;            // -1: none asked for; the line then runs at 19200
    std::string upload_file;  // empty: no upload
};

// "b=N" sets the rate, "/dev/..." the device, anything else the upload file;
// a later argument of the same kind wins. Nothing is rejected.
Settings read_command_line(int argc, const char* const argv[]);
