#include "tool_runner.h"

#include <cstring>
#include <windows.h>

namespace {

constexpr size_t kMostOutput = 1024 * 1024;
constexpr DWORD kPollMilliseconds = 5;
// TerminateProcess only starts the end.
constexpr DWORD kEndingMilliseconds = 1000;

// Why the tool gave no answer, in quorvane's words (Latin-1).
const char kNotFound[] = "n\xE3o foi encontrado";
const char kNoAnswer[] = "sem resposta em ";
const char kExitStatus[] = "terminou com status ";
const char kSystemError[] = "erro ";
const char kLinuxProgram[] = "\xE9 um programa do Linux: sob o wine, s\xF3 um addr2line do Windows responde";

// One argument as the C runtime splits a command line back: quoted, with
// the backslashes before a quote doubled.
std::string quoted_argument(const std::string& argument)
{
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

std::string system_error(const char* call, DWORD error)
{
    return kSystemError + std::to_string(error) + " (" + call + ")";
}

// Wine starts a Linux program too, but cut off: its output never reaches
// the pipe and its handle never signals, so it would cost 5 s and be left
// running. Looked for as CreateProcess looks.
bool is_linux_program(const std::string& program)
{
    char found[MAX_PATH];
    const DWORD length = SearchPathA(nullptr, program.c_str(), ".exe", sizeof found, found, nullptr);
    if (length == 0 || length >= sizeof found) {
        return false;
    }
    HANDLE file = CreateFileA(found, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    char magic[4] = {};
    DWORD count = 0;
    const bool read = ReadFile(file, magic, sizeof magic, &count, nullptr) && count == sizeof magic;
    CloseHandle(file);
    return read && std::memcmp(magic, "\x7f" "ELF", sizeof magic) == 0;
}

// What waits in the pipe, without blocking on a pipe that stays open.
void read_waiting(HANDLE pipe, std::string& output)
{
    DWORD waiting = 0;
    char buffer[4096];
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        DWORD count = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) || count == 0) {
            return;
        }
        if (output.size() < kMostOutput) {
            output.append(buffer, count);
        }
    }
}

// A handle the tool inherits.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE* out() { return &handle_; }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void close()
    {
        if (valid()) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

}  // namespace

bool CreatedProcessTool::run(const std::string& program, const std::vector<std::string>& arguments,
                             std::string& output, std::string& why)
{
    if (is_linux_program(program)) {
        why = kLinuxProgram;
        return false;
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    Handle read_end;
    Handle write_end;
    if (!CreatePipe(read_end.out(), write_end.out(), &inherited, 0)) {
        why = system_error("CreatePipe", GetLastError());
        return false;
    }
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    // Its warnings on standard error would be read as answers.
    Handle nothing(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                               OPEN_EXISTING, 0, nullptr));
    std::string command = quoted_argument(program);
    for (const std::string& argument : arguments) {
        command += ' ';
        command += quoted_argument(argument);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.get();
    startup.hStdOutput = write_end.get();
    startup.hStdError = nothing.get();
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    const DWORD start_error = GetLastError();
    write_end.close();
    nothing.close();
    if (!started) {
        const bool missing = start_error == ERROR_FILE_NOT_FOUND || start_error == ERROR_PATH_NOT_FOUND;
        why = missing ? kNotFound : system_error("CreateProcess", start_error);
        return false;
    }
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    output.clear();
    const ULONGLONG deadline = GetTickCount64() + kMostMilliseconds;
    bool ended = false;
    while (!ended && GetTickCount64() < deadline) {
        read_waiting(read_end.get(), output);
        ended = WaitForSingleObject(process.hProcess, kPollMilliseconds) == WAIT_OBJECT_0;
    }
    read_waiting(read_end.get(), output);
    if (!ended) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, kEndingMilliseconds);
        why = kNoAnswer + std::to_string(kMostMilliseconds / 1000) + " s";
        return false;
    }
    DWORD status = 1;
    if (!GetExitCodeProcess(process.hProcess, &status) || status != 0) {
        why = kExitStatus + std::to_string(status);
        return false;
    }
    return true;
}
