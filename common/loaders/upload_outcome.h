#pragma once
// How an upload ended, as both programs tell it. In upload-only mode the
// program exits with it: the values are the exit statuses, documented in
// the README and the manual pages.

enum class UploadOutcome {
    kAccepted = 0,        // every line sent was answered "."
    kPortNotOpened = 1,   // the port could not be opened or set up
    kFileUnreadable = 2,  // the file could not be opened or read, or none was named
    kNoAnswer = 3,        // the board fell silent, or answered neither "." nor "E"
    kRefusedLines = 4,    // the board answered "E" to at least one line
};

inline int exit_status(UploadOutcome outcome) { return static_cast<int>(outcome); }
