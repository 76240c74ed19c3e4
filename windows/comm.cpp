#include "comm.h"

#include "console_text.h"

#include <cstdio>
#include <utility>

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

// COM10 and up open only through the device path; COM1..COM9 work there too.
HANDLE create_port(const char* name)
{
    const std::string device = std::string("\\\\.\\") + name;
    return CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

CommPort::CommPort(CommPort&& other) noexcept
    : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)),
      name_(std::move(other.name_)),
      rate_(other.rate_)
{
}

CommPort& CommPort::operator=(CommPort&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        name_ = std::move(other.name_);
        rate_ = other.rate_;
    }
    return *this;
}

bool CommPort::open_quietly(const char* name, int rate)
{
    close();
    name_ = name;
    rate_ = rate;
    handle_ = create_port(name);
    return is_open();
}

bool CommPort::set_up(int rate)
{
    DCB dcb = current_state(handle_);
    set_line(dcb, rate);
    if (!SetCommState(handle_, &dcb)) {
        return false;
    }
    SetCommMask(handle_, EV_RXCHAR | EV_TXEMPTY);
    use_terminal_reads();
    EscapeCommFunction(handle_, CLRDTR);
    EscapeCommFunction(handle_, CLRRTS);
    return true;
}

bool CommPort::open(const char* name, int rate)
{
    if (!open_quietly(name, rate)) {
        print_latin1(stderr, ("N\xE3o abriu a " + std::string(name) + "\n").c_str());
        return false;
    }
    if (!set_up(rate)) {
        // Ended, so the next output (a shell's prompt) starts a line of its own.
        std::fputs("SetCommState\n", stderr);
        close();
        return false;
    }
    return true;
}

bool CommPort::reopen()
{
    const std::string name = name_;
    if (open_quietly(name.c_str(), rate_) && !set_up(rate_)) {
        close();
    }
    return is_open();
}

void CommPort::close()
{
    if (is_open()) {
        CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    }
}

HANDLE CommPort::release()
{
    return std::exchange(handle_, INVALID_HANDLE_VALUE);
}

void CommPort::pulse_reset()
{
    EscapeCommFunction(handle_, SETDTR);
    Sleep(kPulseMilliseconds);
    EscapeCommFunction(handle_, CLRDTR);
}

void CommPort::set_read_timeouts(DWORD interval, DWORD total)
{
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = interval;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = total;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(handle_, &timeouts);
}

void CommPort::use_terminal_reads()
{
    set_read_timeouts(MAXDWORD, 0);
}

// One byte asked for ends the read when it comes, on Windows and on Wine.
void CommPort::use_answer_reads()
{
    set_read_timeouts(0, kAnswerMilliseconds);
}

DWORD CommPort::arrived_bytes()
{
    COMSTAT status{};
    DWORD errors = 0;
    return ClearCommError(handle_, &errors, &status) ? status.cbInQue : kGone;
}

DWORD CommPort::read(void* buffer, DWORD size)
{
    DWORD count = 0;
    if (!ReadFile(handle_, buffer, size, &count, nullptr)) {
        return 0;
    }
    return count;
}

void CommPort::write(const void* bytes, DWORD size)
{
    DWORD written = 0;
    WriteFile(handle_, bytes, size, &written, nullptr);
}

HANDLE AbreComm(const char* name, int rate)
{
    CommPort port;
    return port.open(name, rate) ? port.release() : INVALID_HANDLE_VALUE;
}
