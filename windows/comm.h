#pragma once
// The COM port: opening and set-up, the DTR reset pulse, byte reads and writes.
//
// The port is opened for overlapped I/O so that a read can be waited for
// together with the keyboard. Every read goes through one process-wide watch:
// a one-byte read kept pending until the board sends something, so the byte
// it has taken is never lost between the terminal and the upload.

#include <windows.h>

// Opens `name` ("COM1", "com12" ...) at `rate`, 8N1, no flow control, DTR and
// RTS low, reads and writes without timeouts (each read waits for as many
// bytes as it asks for). Returns INVALID_HANDLE_VALUE after printing why on
// standard error.
HANDLE AbreComm(const char* name, int rate);

// DTR high for 500 ms, then low: the board restarts.
void pulse_dtr(HANDLE port);

// Writes all of `bytes` and waits until they are gone; the outcome is not checked.
void write_port(HANDLE port, const void* bytes, DWORD size);

// Starts the watch for the board's next byte unless it runs already. Returns
// the event that is signaled once a byte has come, or nullptr when the port
// has just failed a read (the caller tries again a little later).
HANDLE watch_port(HANDLE port);

// What has arrived, at most `size` bytes, without waiting. Returns the count
// taken; 0 when nothing waits or the read failed.
DWORD take_arrived(HANDLE port, void* buffer, DWORD size);

// Waits up to `milliseconds` for one byte from the board and takes it.
// Returns the byte, or -1 when none came in time (the watch goes on).
int wait_port_byte(HANDLE port, DWORD milliseconds);
