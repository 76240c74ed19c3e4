#pragma once
// A text the user hands the program to read whole (a config file, a
// script): from a regular file or a stream, never more than a limit, and a
// FIFO or a device never opened, so that no read waits for a writer or
// runs without end.

#include <cstddef>
#include <cstdio>
#include <istream>
#include <string>

// What is read at most: far more than a config file or a script holds.
constexpr size_t kMostInputBytes = 4 * 1024 * 1024;

struct InputText {
    enum class Result { kRead, kMissing, kDirectory, kNotRegular, kTooLarge, kUnreadable };
    Result result = Result::kRead;
    std::string text;
    std::string why;  // the reason, as a message ends with it; "" when read
};

InputText read_input_file(const std::string& path, size_t most = kMostInputBytes);

// Opens `path` for reading only when it is a regular file, and without ever
// opening anything else, even one swapped in for it meanwhile: the
// platform's (linux/host_file.cpp, windows/disk_file.cpp). The stream, or
// nullptr with errno: EISDIR for a directory, ENODEV for anything else that
// is not a regular file, or the open's own.
std::FILE* open_regular_file(const std::string& path);
InputText read_input_stream(std::istream& in, size_t most = kMostInputBytes);
