#include "comm.h"

#include "console_text.h"

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kPulseMilliseconds = 500;
constexpr DWORD kAnswerMilliseconds = 5000;

// The port's present settings; zeros when they can't be read.
DCB current_state(HANDLE port)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) {
        dcb = DCB{};
        dcb.DCBlength = sizeof dcb;
    }
    return dcb;
}

void set_line(DCB& dcb, int rate)
{
    dcb.BaudRate = static_cast<DWORD>(rate);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    // Left on by an earlier program, these could block a write for ever
    // (writes have no timeout) or stop all I/O after one line error.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fAbortOnError = FALSE;
}

void set_read_timeouts(HANDLE port, DWORD interval, DWORD multiplier, DWORD total)
{
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = interval;
    timeouts.ReadTotalTimeoutMultiplier = multiplier;
    timeouts.ReadTotalTimeoutConstant = total;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(port, &timeouts);
}

// COM10 and up open only through the device path; COM1..COM9 work there too.
HANDLE create_port(const char* name)
{
    const std::string device = std::string("\\\\.\\") + name;
    return CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool set_up(HANDLE port, int rate)
{
    DCB dcb = current_state(port);
    set_line(dcb, rate);
    if (!SetCommState(port, &dcb)) {
        return false;
    }
    SetCommMask(port, EV_RXCHAR | EV_TXEMPTY);
    use_terminal_reads(port);
    EscapeCommFunction(port, CLRDTR);
    EscapeCommFunction(port, CLRRTS);
    return true;
}

}  // namespace

HANDLE AbreComm(const char* name, int rate)
{
    HANDLE port = create_port(name);
    if (port == INVALID_HANDLE_VALUE) {
        print_latin1(stderr, ("N\xE3o abriu a " + std::string(name) + "\n").c_str());
        return INVALID_HANDLE_VALUE;
    }
    if (!set_up(port, rate)) {
        // Ended, so the next output (a shell's prompt) starts a line of its own.
        std::fputs("SetCommState\n", stderr);
        return INVALID_HANDLE_VALUE;
    }
    return port;
}

HANDLE open_comm_quietly(const char* name, int rate)
{
    HANDLE port = create_port(name);
    if (port != INVALID_HANDLE_VALUE && !set_up(port, rate)) {
        CloseHandle(port);
        return INVALID_HANDLE_VALUE;
    }
    return port;
}

void pulse_dtr(HANDLE port)
{
    EscapeCommFunction(port, SETDTR);
    Sleep(kPulseMilliseconds);
    EscapeCommFunction(port, CLRDTR);
}

void use_terminal_reads(HANDLE port)
{
    set_read_timeouts(port, MAXDWORD, 0, 0);
}

// One byte asked for ends the read when it comes, on Windows and on Wine.
void use_answer_reads(HANDLE port)
{
    set_read_timeouts(port, 0, 0, kAnswerMilliseconds);
}

DWORD arrived_bytes(HANDLE port)
{
    COMSTAT status{};
    DWORD errors = 0;
    return ClearCommError(port, &errors, &status) ? status.cbInQue : kPortGone;
}

DWORD read_port(HANDLE port, void* buffer, DWORD size)
{
    DWORD count = 0;
    if (!ReadFile(port, buffer, size, &count, nullptr)) {
        return 0;
    }
    return count;
}

void write_port(HANDLE port, const void* bytes, DWORD size)
{
    DWORD written = 0;
    WriteFile(port, bytes, size, &written, nullptr);
}
