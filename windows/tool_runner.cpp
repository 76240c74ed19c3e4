#include "tool_runner.h"

#include <windows.h>

namespace {

constexpr size_t kMostOutput = 1024 * 1024;
constexpr DWORD kPollMilliseconds = 5;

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

}  // namespace

bool CreatedProcessTool::run(const std::string& program, const std::vector<std::string>& arguments,
                             std::string& output, std::string& why)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0)) {
        why = "CreatePipe error ";
        why += std::to_string(GetLastError());
        return false;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    std::string command = quoted_argument(program);
    for (const std::string& argument : arguments) {
        command += ' ';
        command += quoted_argument(argument);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    const DWORD start_error = GetLastError();
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        why = "not found";
        if (start_error != ERROR_FILE_NOT_FOUND) {
            why = "CreateProcess error ";
            why += std::to_string(start_error);
        }
        return false;
    }
    output.clear();
    const ULONGLONG deadline = GetTickCount64() + kMostMilliseconds;
    bool ended = false;
    while (!ended && GetTickCount64() < deadline) {
        read_waiting(read_end, output);
        ended = WaitForSingleObject(process.hProcess, kPollMilliseconds) == WAIT_OBJECT_0;
    }
    read_waiting(read_end, output);
    DWORD status = 1;
    if (!ended) {
        TerminateProcess(process.hProcess, 1);
        why = "no answer in ";
        why += std::to_string(kMostMilliseconds / 1000) + " s";
    } else if (GetExitCodeProcess(process.hProcess, &status) && status != 0) {
        why = "exit status ";
        why += std::to_string(status);
    }
    CloseHandle(read_end);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended && status == 0;
}
