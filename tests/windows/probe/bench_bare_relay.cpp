// The bare relay the benchmark holds quorvane against: the port read with
// one blocking ReadFile and written to standard output with one WriteFile,
// nothing else. bench_bare_relay PORT
#include <cstdio>
#include <string>
#include <windows.h>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: bench_bare_relay PORT\n", stderr);
        return 2;
    }
    const std::string device = std::string("\\\\.\\") + argv[1];
    HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        std::fputs("can't open the port\n", stderr);
        return 1;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(port, &dcb);
    // Blocks for the first byte, then returns after a 1 ms pause or a full buffer.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 1;
    SetCommTimeouts(port, &timeouts);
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
