#pragma once
// The COM port: its handle and the settings it was opened with, so that it
// can be opened again the same way after the adapter comes back.

#include "settings/port_settings.h"
#include "terminal/terminal_io.h"

#include <string>
#include <windows.h>

class CommPort : public Port {
public:
    CommPort() = default;
    // Takes over a port someone else opened (AbreComm's caller): used as it
    // is, closed with the port unless given back with release().
    explicit CommPort(HANDLE adopted) : handle_(adopted) {}
    ~CommPort() override { close(); }
    CommPort(CommPort&& other) noexcept;
    CommPort& operator=(CommPort&& other) noexcept;
    CommPort(const CommPort&) = delete;
    CommPort& operator=(const CommPort&) = delete;

    // Opens `name` ("COM1", "com12" ...) at `rate`, 8N1, no flow control, DTR
    // and RTS low, reads set up for the terminal (see use_terminal_reads),
    // writes without timeout. Returns false after printing why on standard
    // error, the port closed. `line` sets what was asked beyond the rate
    // argument: any rate (its rate, read back, is named when the driver
    // keeps another), the character format and flow control. A name that
    // begins with "\\" is a device path already ("\\.\COM12").
    bool open(const char* name, int rate, const PortSettings& line = {});

    // Whether the port can be opened now: a name that leads nowhere (not
    // plugged in) or to what is no port is not there; one another program
    // holds is.
    static bool present(const char* name);

    // "8E1, fluxo none": the settings the port took, read back.
    std::string line_in_force();
    // The rate in force: as asked, or as the driver kept it.
    int rate() const { return rate_; }

    // Opens the same name again with the same settings, saying nothing when
    // it can't: for a port that went away and is looked for until it is back.
    // Where the system tells what a handle leads to (under Wine: the device
    // beneath the COM link), the device that went away is not taken (a pty's
    // number is by then another program's terminal): closed again untouched,
    // why kept for refusal().
    bool reopen() override;
    const std::string& refusal() const override { return refusal_; }

    void close() override;

    // Gives the handle up to the caller, who closes it.
    HANDLE release();

    // SetCommBreak, 250 ms, ClearCommBreak.
    bool send_break() override;
    // The new rate in the port's settings (SetCommState); kept for a reopen.
    bool set_rate(int rate) override;
    int rate_in_force() override { return rate_; }
    // The parity in the port's settings (SetCommState).
    bool set_parity(Parity parity) override;
    // "COM3 115200 baud 8N1, linhas: DTR- RTS- CTS+ DSR- DCD- RI-" (DTR and
    // RTS as set: Windows reads back only the lines that come in)
    std::string describe() override;

    // Reads: return at once with what has arrived, possibly nothing (as the
    // port is opened).
    void use_terminal_reads();

    // Bytes that have arrived and wait to be read. Asks the driver only, which
    // is cheap (under Wine it stays inside the process). kGone when the
    // driver can't answer: the device has gone (a USB adapter pulled out).
    static constexpr DWORD kGone = MAXDWORD;
    DWORD arrived_bytes();
    // Whether bytes wait to be read, or the device has gone.
    bool has_news();
    // Waits up to `milliseconds` for a byte, in one read that ends when the
    // byte comes, whatever the system timer's tick; the byte is kept for the
    // next read. True when one came or the device has gone.
    bool wait_for_bytes(int milliseconds);

    // What has arrived, up to `most` bytes, without waiting.
    long read(uint8_t* into, size_t most) override;
    // Writes all of `bytes`, waiting as long as the port takes (writes have
    // no timeout); the outcome is not checked.
    long write(const uint8_t* bytes, size_t count) override;
    // PurgeComm: what the driver received before, and a byte kept from a wait.
    void drop_input() override;

    bool is_open() const override { return handle_ != INVALID_HANDLE_VALUE; }
    const std::string& name() const override { return name_; }

protected:
    // EscapeCommFunction: SETDTR, CLRDTR, SETRTS, CLRRTS.
    bool drive_modem_line(ModemLine line, bool on) override;

private:
    bool open_quietly(const char* name, int rate);
    bool may_take_again();
    void remember_device();
    bool set_up(int rate);
    void report_what_the_driver_kept();
    void set_read_timeouts(DWORD interval, DWORD total);
    DWORD read_file(void* buffer, DWORD size);

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string name_;
    int rate_ = 0;
    DWORD answer_wait_set_ = 0;  // the total read timeout set for waits; 0 while reads return at once
    DWORD known_arrived_ = 0;  // what has_news() found, for the next read
    bool byte_kept_ = false;
    uint8_t kept_byte_ = 0;
    // What the port led to when last opened, when the system can tell.
    bool device_known_ = false;
    FILE_ID_INFO device_{};
    std::string refusal_;
    PortSettings line_;
};

// The program's name for opening the port: the open, configured port's
// handle, which the caller owns from then on, or INVALID_HANDLE_VALUE after
// printing why on standard error.
HANDLE AbreComm(const char* name, int rate);
