#pragma once
// The three things the terminal core runs against, each implemented once per
// platform: the port to the board, the console of the user, and the one wait
// on both (how a platform waits is its own: quorvel polls descriptors,
// quorvane looks at its port and keyboard in turn). Time is a Clock (clock.h).

#include "terminal/clock.h"
#include "settings/parity.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// What the core waits for, and what a wait found ready.
struct Events {
    bool keys = false;          // a key can be read
    bool console_room = false;  // the console takes bytes
    bool line_bytes = false;    // the line has bytes, or has ended or failed
    bool line_room = false;     // the line takes bytes
    bool any() const { return keys || console_room || line_bytes || line_room; }
};

// Results of a read or write that did not move bytes.
constexpr long kNothingNow = 0;   // would wait
constexpr long kFailed = -1;      // refuses for good (an error)
constexpr long kEnded = -2;       // end of file: the other end has gone

// The modem lines a program drives.
enum class ModemLine { dtr, rts };

class Port {
public:
    virtual ~Port() = default;
    virtual bool is_open() const = 0;
    // The name the user gave (a device path, a COM port).
    virtual const std::string& name() const = 0;
    // What has arrived, up to `most` bytes, without waiting: the count, or
    // kNothingNow, kEnded or kFailed.
    virtual long read(uint8_t* into, size_t most) = 0;
    // As much of `bytes` as the line takes now: the count (kNothingNow when
    // it takes nothing yet), or kFailed.
    virtual long write(const uint8_t* bytes, size_t count) = 0;
    // Whether the driver has sent everything written to it.
    virtual bool output_sent() { return true; }
    // Drops what the driver still holds to send.
    virtual void drop_output() {}
    // Drops what the driver has received and nobody has read: what the
    // board sent before the port was opened.
    virtual void drop_input() {}
    // Sets DTR or RTS active (on) or not, and remembers it: false when the
    // port has no such line (a pty, a network line) or the driver refused.
    bool set_modem_line(ModemLine line, bool on)
    {
        levels_[index(line)] = on;
        return drive_modem_line(line, on);
    }
    // The level last asked of the line (both off at open unless asked): a
    // port opened again is given these.
    bool modem_line(ModemLine line) const { return levels_[index(line)]; }
    // Sends a break (the line held low for a while): false when the port
    // can't.
    virtual bool send_break() { return false; }
    // Runs the line at `rate` baud from now on: false when the port does not
    // take that rate (it keeps the one it had).
    virtual bool set_rate(int /*rate*/) { return false; }
    // The rate the line runs at now; 0 when the port can't tell.
    virtual int rate_in_force() { return 0; }
    // Parity from now on (a bootloader's 8E1 and back): false when the port
    // can't.
    virtual bool set_parity(Parity parity) { return parity == Parity::none; }
    // The rate, line settings and modem lines, as one line of text.
    virtual std::string describe() { return name(); }
    // Opens the same port again with the settings it had, no reset pulse:
    // true when it is back.
    virtual bool reopen() = 0;
    // Why the last reopen() did not take what the name leads to (the device
    // that went away, the program's own console ...), as a line to show; ""
    // when nothing was refused (not back yet, or taken).
    virtual const std::string& refusal() const
    {
        static const std::string kNone;
        return kNone;
    }
    // Whether a port that went away may come back under its name.
    virtual bool can_come_back() const { return true; }
    virtual void close() = 0;

protected:
    // Puts the level on the wire.
    virtual bool drive_modem_line(ModemLine line, bool on) = 0;
    // The levels the port starts with, put on the wire by its open.
    void start_levels(bool dtr_on, bool rts_on)
    {
        levels_[index(ModemLine::dtr)] = dtr_on;
        levels_[index(ModemLine::rts)] = rts_on;
    }

private:
    static int index(ModemLine line) { return line == ModemLine::dtr ? 0 : 1; }
    bool levels_[2] = {false, false};
};

class Console {
public:
    virtual ~Console() = default;
    // Waiting keys, up to `most`, as the keyboard gives them: the count, or
    // kNothingNow; kEnded or kFailed when the console has gone.
    virtual long read_keys(uint8_t* into, size_t most) = 0;
    // Shows as much of the board's `bytes` as the console takes now: the
    // count, or kFailed when it has gone. The platform decides how a line
    // end shows.
    virtual long show(const uint8_t* bytes, size_t count) = 0;
    // An upload's answers, where the rules show them apart from the board's
    // bytes (TerminalRules::answers_apart).
    virtual void show_answers(const uint8_t* bytes, size_t count) { show(bytes, count); }
    // One of the program's own messages, in its encoding, as given.
    virtual void message(const std::string& text) = 0;
    // Whether the messages show on the same screen as the board's bytes:
    // then a message starts on a fresh line.
    virtual bool messages_share_screen() const = 0;
    // Whether they go out on the board bytes' own stream (the same
    // terminal): then they wait their turn behind the bytes queued there.
    virtual bool messages_in_board_stream() const = 0;
    // Whether the messages go to a terminal, where a progress line is
    // redrawn in place; elsewhere (a pipe, a file) it is written once.
    virtual bool messages_redrawn() const { return false; }
    // Asks for a line of text (a file name), the prompt shown first; the
    // board is not read meanwhile. Empty when none could be read.
    virtual std::string ask_line(const std::string& prompt) = 0;
    // Raw keys (no echo, no line editing, signal keys as bytes) on or off.
    virtual void raw(bool on) = 0;
};

// The platform's one wait on the port and the console.
class Waiter {
public:
    virtual ~Waiter() = default;
    // Returns what of `wanted` is ready, waiting up to `milliseconds` (-1:
    // for ever) while nothing is. Nothing ready: the time ran out.
    virtual Events wait(const Events& wanted, int milliseconds) = 0;
};
