#pragma once
// The COM port: its handle and the settings it was opened with, so that it
// can be opened again the same way after the adapter comes back.

#include <string>
#include <windows.h>

class CommPort {
public:
    CommPort() = default;
    // Takes over a port someone else opened (AbreComm's caller): used as it
    // is, closed with the port unless given back with release().
    explicit CommPort(HANDLE adopted) : handle_(adopted) {}
    ~CommPort() { close(); }
    CommPort(CommPort&& other) noexcept;
    CommPort& operator=(CommPort&& other) noexcept;
    CommPort(const CommPort&) = delete;
    CommPort& operator=(const CommPort&) = delete;

    // Opens `name` ("COM1", "com12" ...) at `rate`, 8N1, no flow control, DTR
    // and RTS low, reads set up for the terminal (see use_terminal_reads),
    // writes without timeout. Returns false after printing why on standard
    // error, the port closed.
    bool open(const char* name, int rate);

    // Opens the same name again with the same settings, saying nothing when
    // it can't: for a port that went away and is looked for until it is back.
    bool reopen();

    void close();

    // Gives the handle up to the caller, who closes it.
    HANDLE release();

    // DTR high for 500 ms, then low: the board restarts.
    void pulse_reset();

    // Reads: return at once with what has arrived, possibly nothing.
    void use_terminal_reads();
    // Reads: one that asks for one byte returns with it, or after 5 s with nothing.
    void use_answer_reads();

    // Bytes that have arrived and wait to be read. Asks the driver only, which
    // is cheap (under Wine it stays inside the process). kGone when the
    // driver can't answer: the device has gone (a USB adapter pulled out).
    static constexpr DWORD kGone = MAXDWORD;
    DWORD arrived_bytes();

    // Reads at most `size` bytes, waiting as the port's reads are set up.
    // Returns the count read; 0 when nothing came or the read failed.
    DWORD read(void* buffer, DWORD size);

    // Writes all of `bytes`; the outcome is not checked.
    void write(const void* bytes, DWORD size);

    HANDLE handle() const { return handle_; }
    bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
    const std::string& name() const { return name_; }
    int rate() const { return rate_; }

private:
    bool open_quietly(const char* name, int rate);
    bool set_up(int rate);
    void set_read_timeouts(DWORD interval, DWORD total);

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string name_;
    int rate_ = 0;
};

// The program's name for opening the port: the open, configured port's
// handle, which the caller owns from then on, or INVALID_HANDLE_VALUE after
// printing why on standard error.
HANDLE AbreComm(const char* name, int rate);
