// The bare upload the benchmark holds quorvane against: each line written,
// then one blocking read of the one-byte answer (up to 5 s).
// bench_bare_upload PORT FILE
#include "bench_port.h"

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fputs("usage: bench_bare_upload PORT FILE\n", stderr);
        return 2;
    }
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = 5000;
    HANDLE port = open_bench_port(argv[1], timeouts);
    FILE* file = std::fopen(argv[2], "rb");
    if (port == INVALID_HANDLE_VALUE || file == nullptr) {
        std::fputs("can't open the port or the file\n", stderr);
        return 1;
    }

    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        DWORD count = 0;
        WriteFile(port, line, static_cast<DWORD>(std::strlen(line)), &count, nullptr);
        char answer = 0;
        if (!ReadFile(port, &answer, 1, &count, nullptr) || count != 1) {
            std::fputs("N\xE3o responde...\n", stderr);
            return 1;
        }
        std::fputc(answer, stdout);
        if (std::strlen(line) >= 9 && std::strncmp(line + 7, "01", 2) == 0) {
            break;
        }
    }
    std::fputs("\ndone\n", stdout);
    std::fflush(stdout);
    Sleep(INFINITE);  // ended by the benchmark, like quorvane
}
