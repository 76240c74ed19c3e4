#pragma once
// The serial port: its descriptor and the settings it was opened with, so
// that it can be opened again the same way after the adapter comes back.

#include "terminal/clock.h"
#include "settings/port_settings.h"
#include "terminal/line_steps.h"
#include "terminal/terminal_io.h"
#include "network_line.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <termios.h>

class SerialPort : public Port {
public:
    SerialPort() = default;
    // Takes over a line someone else opened (a test's pty or socket): it is
    // used as it is, and closed with the port.
    explicit SerialPort(int fd);
    ~SerialPort() override;
    SerialPort(SerialPort&& other) noexcept;
    SerialPort& operator=(SerialPort&& other) noexcept;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens `path` read-write and non-blocking, never as the controlling
    // terminal, and takes it for this program alone (flock, TIOCEXCL); drops
    // DTR and RTS, makes the line raw 8N1 at `rate` (unknown rates run at
    // 19200) and prints the banner. A port another program holds is refused
    // before DTR is touched. Returns 0, or -1 with the port closed again.
    // `line` adds what was asked beyond the rate argument: any rate (its
    // value in force read back and named when the driver rounds it), the
    // character format, flow control and a quiet report of missing modem
    // lines; with any of them asked, a line after the banner names the
    // settings in force. "tcp:HOST:PORT" and "unix:PATH" connect to a line
    // served over a socket (no modem lines: said once).
    int open(const char* path, int rate, const PortSettings& line = {});
    // The banner names the keys as they are typed with this command key (-1: off).
    void name_keys_for(int command_key) { command_key_ = command_key; }
    // Where a port named by its USB identity ("usb:0403:6001[:SERIAL]") is
    // looked for: the devices' names under `dev`, their USB ids under `sys`
    // ("/dev" and "/sys" unless a test hands in a tree of its own).
    void look_in(const std::string& dev, const std::string& sys)
    {
        dev_root_ = dev;
        sys_root_ = sys;
    }
    // Whether the device `name` is there now: its path leads somewhere, or
    // its USB identity is plugged in (a network line always is).
    bool present(const std::string& name) const;

    // Opens the same path again with the settings it had, DTR and RTS
    // dropped as at the first open, and no banner: the board is not reset.
    // False, with the port closed, when it can't. What the name leads to is
    // looked at first: the pty that went away (its number now another
    // program's terminal), this program's own console, or anything that is
    // no serial line is not taken, and nothing is done to it; why is kept
    // for refusal(). A device that can't be opened yet is not back.
    bool reopen() override;
    const std::string& refusal() const override { return refusal_; }

    // Whether the device, once gone, may come back under its name: not a
    // line taken over, nor a pty named by its number (the name itself is no
    // link: "/dev/pts/7", "/dev//pts/7", "/dev/./pts/7" all lead to that pty).
    bool can_come_back() const override;

    // Lets the port go: clears its exclusive mode and closes it.
    void close() override;

    // Why a modem line could not be set, the last time one failed (errno).
    int reset_error() const { return reset_error_; }
    // tcsendbreak: the line low for 0.25 to 0.5 s.
    // A quiet port and a network line say once that they have no modem
    // lines, instead of an error at each pulse.
    bool notes_missing_modem_lines() const { return network_ || line_.quiet; }
    bool send_break() override;
    // Any rate termios names (50 to 4000000); kept for a reopen.
    bool set_rate(int rate) override;
    int rate_in_force() override;
    bool set_parity(Parity parity) override;
    // "\"/dev/ttyUSB0\" 115200 baud 8N1, modem lines: DTR- RTS- CTS+ DSR- DCD+ RI-"
    std::string describe() override;

    long read(uint8_t* into, size_t most) override;
    long write(const uint8_t* bytes, size_t count) override;
    // Nothing left in the driver's output queue (TIOCOUTQ; a line without
    // one counts as sent).
    bool output_sent() override;
    void drop_output() override;
    void drop_input() override;

    int fd() const { return fd_; }
    bool is_open() const override { return fd_ >= 0; }
    // The path; for a port named by its USB identity, that and the path it
    // was last found at: "usb:0403:6001 (/dev/ttyUSB1)".
    const std::string& name() const override { return identity_.empty() ? path_ : shown_name_; }
    const std::string& path() const { return path_; }

protected:
    bool drive_modem_line(ModemLine line, bool on) override;

private:
    int open_found(const std::string& found, int rate, const PortSettings& line, bool by_identity);
    int open_descriptor(const char* path, bool report);
    bool may_take_again(const struct stat& info, bool opened);
    void remember_device();
    int open_network_line(const char* name, int rate);
    void set_line(struct termios& tio, int rate) const;
    int set_asked_rate();
    void note_no_modem_lines();
    void print_banner(const char* path) const;
    // Where the USB identity is now; false when it is not plugged in.
    bool find_identity();
    bool take_port(const char* path, bool report);
    void put_start_level(ModemLine line);
    int close_after_error();

    int fd_ = -1;
    std::string path_;
    struct termios settings_ {};  // as applied, for reopen
    bool configured_ = false;
    // What the device was when it was last opened, for reopen.
    bool was_pty_ = false;
    dev_t device_ = 0;
    bool named_by_link_ = false;
    std::string refusal_;
    int reset_error_ = 0;
    PortSettings line_;
    int rate_ = 0;               // the rate in force, as the banner names it
    bool custom_rate_ = false;   // set through termios2, again at each reopen
    bool modem_note_given_ = false;
    bool network_ = false;       // tcp:HOST:PORT or unix:PATH, a socket
    int command_key_ = -1;
    // Connecting to the network line again while the loop runs: looked at
    // each time the loop looks for the line.
    std::unique_ptr<NetworkReconnect> reconnect_;
    bool reconnect();
    std::string identity_;     // "usb:..." as named; "" for a path
    std::string shown_name_;   // the identity and where it was found
    std::string dev_root_ = "/dev";
    std::string sys_root_ = "/sys";
};

// The program's names for the port's steps.
int OpenSerial(SerialPort& port, const char* path, int rate, const PortSettings& line = {});
void reset(SerialPort& port, Clock& clock, const LineSteps& steps,
           const std::function<void()>& before_release = nullptr);

// For a handler of a fatal signal (async-signal-safe): lets go of the open
// port's exclusive mode and drops what flow control holds in its output, so
// the exit is not held in the driver's closing wait.
void release_port_for_signal();
