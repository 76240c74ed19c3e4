#pragma once
// quorvane's console, clock and wait: keys through the C runtime, the
// board's bytes on standard output (each LF as CR LF), upload answers
// straight to the console, messages on standard error in Latin-1; and a
// wait that looks at the port and the keyboard in turn.

#include "comm.h"
#include "terminal/terminal_io.h"
#include "vt_output.h"

#include <windows.h>

class WindowsConsole : public Console {
public:
    long read_keys(uint8_t* into, size_t most) override;
    long show(const uint8_t* bytes, size_t count) override;
    void show_answers(const uint8_t* bytes, size_t count) override;
    void message(const std::string& text) override;
    // Standard error and standard output share the console window; in
    // upload-only mode standard output goes to a script.
    bool messages_share_screen() const override { return !answers_on_standard_output_; }
    bool messages_in_board_stream() const override { return false; }
    // Standard error is a console.
    bool messages_redrawn() const override;
    // The prompt on standard output, then a line of at most 79 characters
    // from standard input; the rest of a longer line is thrown away.
    std::string ask_line(const std::string& prompt) override;
    void raw(bool on) override;

    // Upload answers go to standard output rather than straight to the
    // console: upload-only mode, run from a script.
    void show_answers_on_standard_output() { answers_on_standard_output_ = true; }

private:
    bool answers_on_standard_output_ = false;
};

// The mode of the console on standard output.
class StandardOutputMode : public OutputModeCalls {
public:
    bool get_mode(uint32_t& mode) override;
    bool set_mode(uint32_t mode) override;
};

// GetTickCount64 and Sleep.
class WindowsClock : public Clock {
public:
    int64_t now() override;
    void sleep(int milliseconds) override;
};

// No wait but looks: the port's count of arrived bytes (cheap, in-process
// under Wine) and the keyboard. Soon after the board or a key was last heard
// from, the board's answer shows at once; an idle terminal sleeps on the
// keyboard (a key wakes it) for 5 ms, or 40 ms once it has been quiet for
// about half a second. While the board talks the keyboard is looked at every
// 5 ms, not on every look: under Wine each look is a round trip to another
// process. Waiting for the port alone (an upload's answer) is one read that
// ends when the byte comes.
class PollingWaiter : public Waiter {
public:
    PollingWaiter(Clock& clock, CommPort& port) : clock_(clock), port_(port), last_key_look_(clock.now()) {}
    Events wait(const Events& wanted, int milliseconds) override;

private:
    bool key_look_due() const;
    DWORD look_interval() const;

    Clock& clock_;
    CommPort& port_;
    int64_t last_key_look_;
    int quiet_looks_ = 0;
    bool keys_at_last_look_ = false;
};
