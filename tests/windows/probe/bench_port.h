#pragma once
// The port as the benchmark's bare loops open it: 115200 8N1, with the read
// timeouts each loop asks for. INVALID_HANDLE_VALUE when it can't be opened.
#include <string>
#include <windows.h>

inline HANDLE open_bench_port(const char* name, const COMMTIMEOUTS& timeouts)
{
    const std::string device = std::string("\\\\.\\") + name;
    HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        return port;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(port, &dcb);
    COMMTIMEOUTS wanted = timeouts;
    SetCommTimeouts(port, &wanted);
    return port;
}
