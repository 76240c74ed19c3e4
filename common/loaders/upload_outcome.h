#pragma once
// How an upload ended, as both programs tell it. In upload-only mode the
// program exits with it: the values are the exit statuses, documented in
// the README and the manual pages. 5 and 6 are the session script's.

enum class UploadOutcome {
    kAccepted = 0,        // every line sent was answered "." / every byte written and verified
    kPortNotOpened = 1,   // the port could not be opened or set up
    kFileUnreadable = 2,  // the file could not be opened or read, or none was named, or it is no image
    kNoAnswer = 3,        // the board fell silent, or answered neither "." nor "E"
    kRefusedLines = 4,    // the board answered "E" to at least one line; a bootloader refused a write
    kNoSync = 7,          // a bootloader never answered its entry
    kWrongChip = 8,       // the chip is not the one asked for (--mcu), or unknown
    kVerifyMismatch = 9,  // a byte read back differs from the one written
    kImageRefused = 10,   // the image does not fit the chip or overlaps the bootloader: nothing written
};

inline int exit_status(UploadOutcome outcome) { return static_cast<int>(outcome); }
