#pragma once
// quorvel's console: keys read from the terminal (descriptor 0), the board's
// bytes written back to it, the program's messages on standard error, and
// one poll(2) for the port and the terminal.

#include "poll_clock.h"
#include "serial.h"
#include "terminal/terminal_io.h"

#include <unistd.h>

// Where the session meets the user: keys are read from and the board's
// bytes shown on `terminal` (descriptor 0 in the program), the program's own
// messages written to `messages`.
struct ConsoleDescriptors {
    int terminal = STDIN_FILENO;
    int messages = STDERR_FILENO;
};

class TerminalConsole : public Console {
public:
    explicit TerminalConsole(ConsoleDescriptors descriptors);

    long read_keys(uint8_t* into, size_t most) override;
    long show(const uint8_t* bytes, size_t count) override;
    void message(const std::string& text) override;
    // Standard error on the console's own terminal.
    bool messages_share_screen() const override { return messages_on_terminal_; }
    bool messages_in_board_stream() const override { return messages_on_terminal_; }
    bool messages_redrawn() const override { return isatty(descriptors_.messages) == 1; }
    // A line typed on the raw keyboard (the command key's u and B).
    std::string ask_line(const std::string& prompt) override;
    // kbd_rawmode() and back_to_normal().
    void raw(bool on) override;
    // Raw from now on with Ctrl-S and Ctrl-Q as keys: with a command key
    // every key is the board's.
    void take_flow_keys(bool on) { flow_keys_too_ = on; }

    int terminal() const { return descriptors_.terminal; }

private:
    ConsoleDescriptors descriptors_;
    bool messages_on_terminal_;
    bool flow_keys_too_ = false;
};

// The port's descriptor and the terminal, waited on together with poll(2)
// through the clock.
class PollWaiter : public Waiter {
public:
    PollWaiter(PollClock& clock, const SerialPort& port, const TerminalConsole& console)
        : clock_(clock), port_(port), console_(console)
    {
    }
    Events wait(const Events& wanted, int milliseconds) override;

private:
    PollClock& clock_;
    const SerialPort& port_;
    const TerminalConsole& console_;
};
