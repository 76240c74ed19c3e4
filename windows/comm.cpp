#include "comm.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr DWORD kPulseMilliseconds = 500;
// A port whose read has failed (adapter unplugged, line error) is tried again
// after this long rather than at once, so a dead port costs no CPU.
constexpr DWORD kRetryAfterFailureMilliseconds = 50;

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

// No timeouts: a read ends when it has all it asked for. Reads ask only for
// bytes known to have arrived, or for one byte, waited for with a deadline of
// our own. (Wine ignores the "return on the first byte" form of the read
// timeouts and waits for the whole count, so it can't be used.)
void set_timeouts(HANDLE port)
{
    COMMTIMEOUTS timeouts{};
    SetCommTimeouts(port, &timeouts);
}

}  // namespace

HANDLE AbreComm(const char* name, int rate)
{
    // COM10 and up open only through the device path; COM1..COM9 work there too.
    const std::string device = std::string("\\\\.\\") + name;
    HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "N\xE3o abriu a %s\n", name);
        return INVALID_HANDLE_VALUE;
    }
    DCB dcb = current_state(port);
    set_line(dcb, rate);
    if (!SetCommState(port, &dcb)) {
        std::fputs("SetCommState", stderr);
        return INVALID_HANDLE_VALUE;
    }
    SetCommMask(port, EV_RXCHAR | EV_TXEMPTY);
    set_timeouts(port);
    EscapeCommFunction(port, CLRDTR);
    EscapeCommFunction(port, CLRRTS);
    return port;
}

void pulse_dtr(HANDLE port)
{
    EscapeCommFunction(port, SETDTR);
    Sleep(kPulseMilliseconds);
    EscapeCommFunction(port, CLRDTR);
}

namespace {

HANDLE new_event()
{
    return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

// Waits for an overlapped transfer that `started` to end. Returns the count
// moved; 0 when it failed.
DWORD finish(HANDLE port, OVERLAPPED& overlapped, BOOL started)
{
    DWORD count = 0;
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        return 0;
    }
    return GetOverlappedResult(port, &overlapped, &count, TRUE) ? count : 0;
}

// Bytes in the driver's input queue, not yet read.
DWORD queued_bytes(HANDLE port)
{
    COMSTAT status{};
    DWORD errors = 0;
    return ClearCommError(port, &errors, &status) ? status.cbInQue : 0;
}

// Reads `size` bytes that have already arrived, so the read ends at once.
DWORD read_arrived(HANDLE port, unsigned char* buffer, DWORD size)
{
    static HANDLE event = new_event();
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD count = 0;
    return finish(port, overlapped, ReadFile(port, buffer, size, &count, &overlapped));
}

// The one read that waits for the board: a single byte, pending until it comes.
struct Watch {
    OVERLAPPED overlapped{};
    HANDLE event = new_event();
    unsigned char byte = 0;
    bool running = false;
    bool failed = false;
    DWORD failed_at = 0;
};

Watch& the_watch()
{
    static Watch watch;
    return watch;
}

bool watch_ended(const Watch& watch)
{
    return WaitForSingleObject(watch.event, 0) == WAIT_OBJECT_0;
}

// Ends the watch's read, which has ended or is about to. False when it
// brought no byte.
bool collect_watch(HANDLE port, Watch& watch, unsigned char& byte)
{
    DWORD count = 0;
    const BOOL done = GetOverlappedResult(port, &watch.overlapped, &count, TRUE);
    watch.running = false;
    if (!done || count != 1) {
        watch.failed = true;
        watch.failed_at = GetTickCount();
        return false;
    }
    byte = watch.byte;
    return true;
}

}  // namespace

void write_port(HANDLE port, const void* bytes, DWORD size)
{
    static HANDLE event = new_event();
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD written = 0;
    finish(port, overlapped, WriteFile(port, bytes, size, &written, &overlapped));
}

HANDLE watch_port(HANDLE port)
{
    Watch& watch = the_watch();
    if (watch.running) {
        return watch.event;
    }
    if (watch.failed && GetTickCount() - watch.failed_at < kRetryAfterFailureMilliseconds) {
        return nullptr;
    }
    watch.failed = false;
    ResetEvent(watch.event);
    watch.overlapped = OVERLAPPED{};
    watch.overlapped.hEvent = watch.event;
    DWORD count = 0;
    if (!ReadFile(port, &watch.byte, 1, &count, &watch.overlapped) && GetLastError() != ERROR_IO_PENDING) {
        watch.failed = true;
        watch.failed_at = GetTickCount();
        return nullptr;
    }
    watch.running = true;
    return watch.event;
}

DWORD take_arrived(HANDLE port, void* buffer, DWORD size)
{
    Watch& watch = the_watch();
    auto* bytes = static_cast<unsigned char*>(buffer);
    DWORD count = 0;
    if (size == 0) {
        return 0;
    }
    // The watch's byte came first. A byte in the queue is about to end its
    // read, so that read is waited for.
    if (watch.running) {
        if (!watch_ended(watch) && queued_bytes(port) == 0) {
            return 0;
        }
        if (!collect_watch(port, watch, bytes[0])) {
            return 0;
        }
        count = 1;
    }
    const DWORD waiting = std::min(queued_bytes(port), size - count);
    if (waiting > 0) {
        count += read_arrived(port, bytes + count, waiting);
    }
    return count;
}

int wait_port_byte(HANDLE port, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    for (;;) {
        unsigned char byte = 0;
        if (take_arrived(port, &byte, 1) == 1) {
            return byte;
        }
        const DWORD waited = GetTickCount() - start;
        if (waited >= milliseconds) {
            return -1;
        }
        HANDLE arrival = watch_port(port);
        if (arrival == nullptr) {
            Sleep(std::min(kRetryAfterFailureMilliseconds, milliseconds - waited));
        } else {
            WaitForSingleObject(arrival, milliseconds - waited);
        }
    }
}
