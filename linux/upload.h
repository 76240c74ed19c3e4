#pragma once

#include "session.h"
#include "loaders/upload_outcome.h"

#include <cstdio>

// Upload status messages, indexed by the status an upload ends with:
// 0 "OK", 1 "File read error", 2 "Checksum error", 3 "No answer".
extern const char* const errmsg[4];

// Sends an Intel HEX file over the session's line one line at a time (at most 79 bytes a
// piece, every byte of the file), shows each reply on the terminal and stops
// at a reply that starts with neither '.' nor 'E', at the end-of-file record
// or at the file's end. A reply ends before an escape byte after its first
// byte: a file request that follows it is the terminal's. Prints the status
// message, unless the file could not be opened, then the lines answered "E".
// Returns how it ended (a reply "E" to any line: kRefusedLines).
UploadOutcome envia_hex(Session& session, const char* path);

// The HEX file opened for an upload (a regular file only: a FIFO or a
// device would hold the program), or nullptr after saying why on standard
// error: "<path>: Not a regular file", else the system's reason, after
// "<path>: " when `naming_it` (Ctrl-U's upload has always said it alone).
FILE* open_hex_file(const char* path, bool naming_it);
// Upload-only mode's, naming it: opened before the port is touched, and
// handed to envia_hex, which closes it.
FILE* open_upload_only_file(const char* path);
UploadOutcome envia_hex(Session& session, const char* path, FILE* file);

// Sends a raw binary file over the session's line in checksummed blocks of up to 256 bytes
// loaded from `address` on (low 16 bits, wrapping); the board answers each
// block with one byte, 0 for accepted. A block is tried three times.
// Prints a dot per accepted block, then the status message.
void envia_arquivo(Session& session, const char* path, int address);
