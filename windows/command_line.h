#pragma once

#include <string>

struct Settings {
    std::string port = "COM1";
    int rate = 9600;
    std::string upload_file;  // empty: no upload after the reset
};

// Any order: "COMn"/"comn" names the port, "b...=N" sets the rate (outside
// 300..115200 it falls back to 9600), a name ending in ".hex"/".ihx" is the
// upload file. A later argument of the same kind wins; the rest is ignored.
Settings read_command_line(int argc, const char* const argv[]);
