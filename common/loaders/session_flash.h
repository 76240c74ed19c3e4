#pragma once
// A bootloader's loader run over the terminal's session: the image read and
// checked, the line switched to the loader's rate and parity, the board
// brought into its bootloader, the image flashed and verified, and the line
// put back as the terminal had it, so that what the application prints
// next shows in the session.

#include "loaders/loaders.h"
#include "loaders/upload_outcome.h"

#include <cstdio>

class TerminalSession;

// Flashes the open `file` (named `path`; closed here) with `kind`, the
// session's settings telling the rest. The outcome is the exit status.
UploadOutcome flash_over_session(TerminalSession& session, const LoaderKind& kind, const char* path, std::FILE* file);

// A raw binary named for the line-by-line upload, which can't send one.
UploadOutcome refuse_binary_for_line(TerminalSession& session, const char* path);
