#pragma once

#include <termios.h>
#include <unistd.h>

// The one open serial device, non-blocking; -1 while none is open.
extern int sd;

// Scratch attributes: first the serial line's, then the keyboard's.
extern struct termios mytty;

// Opens `path` read-write and non-blocking, never as the controlling terminal,
// and takes it for this program alone (flock, TIOCEXCL); drops DTR and RTS,
// makes the line raw 8N1 at `rate` (unknown rates run at 19200) and prints the
// banner. A port another program holds is refused before DTR is touched.
// Returns 0 with `sd` set, or -1 with the device closed again.
int OpenSerial(const char* path, int rate);

// Lets the port go: clears its exclusive mode and closes `sd`.
void close_serial();

// Pulses DTR for 500 ms: the board restarts on it. `before_release` runs
// while DTR still holds the board in reset: all the board has sent by then,
// it sent before it restarted.
void reset(void (*before_release)() = nullptr);

// Sleeps the whole time, also when a signal handler runs meanwhile (a stop
// and `fg` run the SIGCONT handler, which would cut a plain sleep short).
void sleep_through_signals(useconds_t microseconds);

// Waits up to `milliseconds` for `fd` to become readable.
// Returns true when it is readable (or reports end of file or an error).
bool wait_readable(int fd, int milliseconds);
