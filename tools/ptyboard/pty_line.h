#pragma once
// The board's end of a serial line made of a pseudo-terminal: the host
// program opens the slave (port_path()) as its serial port, the board reads
// and writes the master here. Bytes are read as the board asks for them, so
// a board that stops reading makes the host's writes wait, as a UART would.

#include <cstdint>
#include <string>

namespace ptyboard {

// Both ends of a fresh pty, close-on-exec, the slave already raw: what a
// board sends before the host sets the line up is neither echoed back nor
// translated. Throws std::runtime_error when no pty can be had.
struct RawPty {
    int master = -1;
    int slave = -1;
    std::string slave_path;
};
RawPty open_raw_pty();

class PtyLine {
public:
    PtyLine();  // throws std::runtime_error when no pty can be had
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // Path of the slave, e.g. "/dev/pts/7": the host program's serial port.
    const std::string& port_path() const { return port_path_; }

    // Writes every byte, waiting while the pty is full; gives up after 10 s
    // in which the host took nothing.
    void send(const std::string& bytes);
    void send(uint8_t byte);

    // The next byte from the host, waiting up to timeout_ms; -1 when none
    // came or wake() was called meanwhile.
    int receive(int timeout_ms);
    // Makes a receive() that waits (or the next one) return -1 now.
    void wake();

    // The rate the host set on its end (a pty keeps the rate, though it
    // carries no framing: see the recorder's FRAME lines), in baud; 0 when
    // it can't be read.
    unsigned host_rate() const;

private:
    int master_ = -1;
    int slave_ = -1;  // held open so the master never reads EIO between host runs
    int wake_pipe_[2] = {-1, -1};
    std::string port_path_;
    uint8_t buffer_[256] = {};
    size_t buffered_ = 0;
    size_t next_ = 0;
};

}  // namespace ptyboard
