#include "settings/input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

const char kDirectory[] = "a directory";
const char kNotRegular[] = "not a regular file (a FIFO or a device)";
const char kCantBeRead[] = "can't be read";

std::string too_large(size_t most) { return "larger than " + std::to_string(most / (1024 * 1024)) + " MiB"; }

// The name was swapped since it was looked at: said as it would have been.
InputText refused_at_open(int error)
{
    InputText input;
    switch (error) {
    case ENOENT: input.result = InputText::Result::kMissing; break;
    case EISDIR: input.result = InputText::Result::kDirectory; break;
    case ENODEV: input.result = InputText::Result::kNotRegular; break;
    default: input.result = InputText::Result::kUnreadable; break;
    }
    input.why = error == EISDIR   ? kDirectory
                : error == ENODEV ? kNotRegular
                : error != 0      ? std::strerror(error)
                                  : "can't be opened";
    return input;
}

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
        input.why = kCantBeRead;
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
        input.why = kDirectory;
        return input;
    }
    if (!std::filesystem::is_regular_file(status)) {
        input.result = InputText::Result::kNotRegular;
        input.why = kNotRegular;
        return input;
    }
    errno = 0;
    std::FILE* file = open_regular_file(path);
    if (file == nullptr) {
        return refused_at_open(errno);
    }
    InputText read;
    char chunk[64 * 1024];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && read.text.size() + got <= most) {
        read.text.append(chunk, got);
    }
    if (got > 0) {
        read.result = InputText::Result::kTooLarge;
        read.why = too_large(most);
        read.text.clear();
    } else if (std::ferror(file)) {
        read.result = InputText::Result::kUnreadable;
        read.why = kCantBeRead;
        read.text.clear();
    }
    std::fclose(file);
    return read;
}
