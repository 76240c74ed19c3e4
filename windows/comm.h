#pragma once
// The COM port: opening and set-up, the DTR reset pulse, byte reads and writes.

#include <windows.h>

// Opens `name` ("COM1", "com12" ...) at `rate`, 8N1, no flow control, DTR and
// RTS low, reads set up for the terminal (see use_terminal_reads), writes
// without timeout. Returns INVALID_HANDLE_VALUE after printing why on
// standard error.
HANDLE AbreComm(const char* name, int rate);

// Opens and sets up the port as AbreComm does, saying nothing when it can't:
// for a port that went away and is looked for until it is back.
HANDLE open_comm_quietly(const char* name, int rate);

// DTR high for 500 ms, then low: the board restarts.
void pulse_dtr(HANDLE port);

// Reads: return at once with what has arrived, possibly nothing.
void use_terminal_reads(HANDLE port);

// Reads: one that asks for one byte returns with it, or after 5 s with nothing.
void use_answer_reads(HANDLE port);

// Bytes that have arrived and wait to be read. Asks the driver only, which
// is cheap (under Wine it stays inside the process). kPortGone when the
// driver can't answer: the device has gone (a USB adapter pulled out).
constexpr DWORD kPortGone = MAXDWORD;
DWORD arrived_bytes(HANDLE port);

// Reads at most `size` bytes, waiting as the port's reads are set up.
// Returns the count read; 0 when nothing came or the read failed.
DWORD read_port(HANDLE port, void* buffer, DWORD size);

// Writes all of `bytes`; the outcome is not checked.
void write_port(HANDLE port, const void* bytes, DWORD size);
