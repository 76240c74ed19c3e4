// The bare relay the benchmark holds quorvane against: the port read with
// one blocking ReadFile and written to standard output with one WriteFile,
// nothing else. bench_bare_relay PORT
#include "bench_port.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: bench_bare_relay PORT\n", stderr);
        return 2;
    }
    // Blocks for the first byte, then returns after a 1 ms pause or a full buffer.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 1;
    HANDLE port = open_bench_port(argv[1], timeouts);
    if (port == INVALID_HANDLE_VALUE) {
        std::fputs("can't open the port\n", stderr);
        return 1;
    }
    std::fputs("ready\n", stderr);
    std::fflush(stderr);

    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    static char buffer[4096];
    for (;;) {
        DWORD count = 0;
        if (ReadFile(port, buffer, sizeof buffer, &count, nullptr) && count > 0) {
            DWORD written = 0;
            WriteFile(out, buffer, count, &written, nullptr);
        }
    }
}
