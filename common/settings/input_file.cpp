#include "settings/input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

std::string too_large(size_t most) { return "larger than " + std::to_string(most / (1024 * 1024)) + " MiB"; }

}  // namespace

InputText read_input_stream(std::istream& in, size_t most)
{
    InputText input;
    char chunk[64 * 1024];
    while (in) {
        in.read(chunk, sizeof chunk);
        const size_t got = static_cast<size_t>(in.gcount());
        if (input.text.size() + got > most) {
            input.result = InputText::Result::kTooLarge;
            input.why = too_large(most);
            input.text.clear();
            return input;
        }
        input.text.append(chunk, got);
    }
    if (in.bad()) {
        input.result = InputText::Result::kUnreadable;
        input.why = "can't be read";
        input.text.clear();
    }
    return input;
}

InputText read_input_file(const std::string& path, size_t most)
{
    InputText input;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
        const bool missing = error == std::errc::no_such_file_or_directory;
        input.result = missing ? InputText::Result::kMissing : InputText::Result::kUnreadable;
        input.why = error.message();
        return input;
    }
    if (std::filesystem::is_directory(status)) {
        input.result = InputText::Result::kDirectory;
        input.why = "a directory";
        return input;
    }
    if (!std::filesystem::is_regular_file(status)) {
        input.result = InputText::Result::kNotRegular;
        input.why = "not a regular file (a FIFO or a device)";
        return input;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        input.result = InputText::Result::kUnreadable;
        input.why = errno != 0 ? std::strerror(errno) : "can't be opened";
        return input;
    }
    return read_input_stream(in, most);
}
