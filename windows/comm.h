#pragma once
// The COM port: opening and set-up, the DTR reset pulse, raw byte reads.

#include <windows.h>

// Opens `name` ("COM1", "com12" ...) at `rate`, 8N1, no flow control, DTR and
// RTS low, reads returning within about 1 ms, writes without timeout.
// Returns INVALID_HANDLE_VALUE after printing why on standard error.
HANDLE AbreComm(const char* name, int rate);

// DTR high for 500 ms, then low: the board restarts.
void pulse_dtr(HANDLE port);

// Reads what has arrived, at most `size` bytes, within about 1 ms.
// Returns the count read; 0 when nothing came or the read failed.
DWORD read_port(HANDLE port, void* buffer, DWORD size);

// Writes all of `bytes`; the outcome is not checked.
void write_port(HANDLE port, const void* bytes, DWORD size);
