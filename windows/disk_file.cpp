#include "disk_file.h"

#include "console_text.h"
#include "settings/input_file.h"

#include <cerrno>
#include <cstring>
#include <io.h>
#include <windows.h>

namespace {

const char kNotADiskFile[] = "n\xE3o \xE9 um arquivo em disco";
const char kDevicePrefix[] = "\\\\.\\";
const char kPipePrefix[] = "\\\\.\\pipe\\";

struct ErrorWords {
    int number;
    const char* words;
};
const ErrorWords kErrorWords[] = {
    {ENOENT, "arquivo ou pasta n\xE3o existe"},
    {EACCES, "acesso negado"},
    {EISDIR, "\xE9 uma pasta"},
    {EINVAL, "nome inv\xE1lido"},
    {EEXIST, "j\xE1 existe"},
    {EMFILE, "arquivos abertos demais"},
    {ENOSPC, "disco cheio"},
    {EROFS, "disco s\xF3 de leitura"},
    {ENAMETOOLONG, "nome longo demais"},
    {EBUSY, "em uso por outro programa"},
};

bool begins_with(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Windows' own reading of the name: a device name becomes \\.\NAME.
std::string full_path(const char* path)
{
    char full[MAX_PATH * 2];
    const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? std::string(full, length) : std::string();
}

std::FILE* open_checked(const char* path, const char* mode, bool pipe_allowed, std::string& why)
{
    const std::string full = full_path(path);
    const bool named_pipe = pipe_allowed && begins_with(full, kPipePrefix);
    if (begins_with(full, kDevicePrefix) && !named_pipe) {
        why = kNotADiskFile;
        return nullptr;
    }
    std::FILE* file = std::fopen(path, mode);
    if (file == nullptr) {
        why = error_text(errno);
        return nullptr;
    }
    const DWORD type = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
    if (type == FILE_TYPE_DISK || (named_pipe && type == FILE_TYPE_PIPE)) {
        return file;
    }
    std::fclose(file);
    why = kNotADiskFile;
    return nullptr;
}

}  // namespace

std::string error_text(int number)
{
    for (const ErrorWords& error : kErrorWords) {
        if (error.number == number) {
            return error.words;
        }
    }
    return std::strerror(number);
}

std::FILE* open_disk_file(const char* path, const char* mode, std::string& why)
{
    return open_checked(path, mode, false, why);
}

std::FILE* open_log_file(const char* path, std::string& why)
{
    return open_checked(path, "ab", true, why);
}

std::FILE* open_upload_file(const char* path)
{
    std::string why;
    std::FILE* file = open_disk_file(path, "rb", why);
    if (file == nullptr) {
        // An empty name gives the reason alone.
        const std::string named = *path != '\0' ? std::string(path) + ": " : std::string();
        print_latin1(stderr, (named + why + "\n").c_str());
    }
    return file;
}

// Windows has no FIFO a name could be swapped for; a device reached through
// the name is refused once open, as open_disk_file does.
std::FILE* open_regular_file(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file != nullptr && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
        std::fclose(file);
        errno = ENODEV;
        return nullptr;
    }
    return file;
}
