#pragma once

#include <cstdio>
#include <string>

// Opens a file quorvane reads or writes by name, only when it is a file on a
// disk: a device name (NUL, AUX, CON, COM1 ..., with any folder or ending,
// as Windows takes "aux.hex") is refused before it is opened, and a pipe or a
// device reached otherwise once open. A log may also be a named pipe
// (\\.\pipe\...), which opens only when its server is there to read it.
// Returns the stream (opened with `mode`), or nullptr with `why` saying why
// not (Latin-1).
std::FILE* open_disk_file(const char* path, const char* mode, std::string& why);
std::FILE* open_log_file(const char* path, std::string& why);

// The C runtime's error `number` in Portuguese (Latin-1), as quorvane's other
// words are; its English text for one the table does not have.
std::string error_text(int number);

// The HEX file `path` opened for an upload, a file on a disk only (a device
// name would be read as one: "aux.hex" waits for ever, "nul.hex" reads as
// empty). nullptr after saying why on standard error, "<path>: <reason>", as
// perror says it.
std::FILE* open_upload_file(const char* path);
