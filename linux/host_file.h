#pragma once

#include <cstdio>
#include <fcntl.h>

struct stat;

constexpr int kAnywhere = AT_FDCWD;

// The folder `dir` as a scope for open_host_file; -1 with errno set when it
// can't be opened as a folder. It stays open for the program's life.
int open_file_scope(const char* dir);

// Whether names can be kept inside `scope` here: a kernel without openat2
// (before Linux 5.6, or one that filters it out) can't, and then every open
// inside the scope fails. 0 when it can, otherwise the errno that says why not.
int scope_unkept_reason(int scope);

// Opens `path` (from `scope`, as below) with open()'s `flags` only when
// what it leads to passes `refusal` (0, or the errno that refuses it): it is
// looked at before anything opens it, and then that very file is opened, so
// that a name swapped meanwhile (a link put in place) can't lead elsewhere.
// With O_CREAT a name that leads nowhere is made a new file (through a link
// that leads nowhere too, as open() would). The descriptor, or -1 with errno.
int open_checked(int scope, const char* path, int flags, int (*refusal)(const struct stat&));

// Opens a host file as fopen would with `mode` ("r", "rb": reading; "w",
// "wb": writing, created or truncated), but only a regular file or /dev/null,
// and without ever waiting: a FIFO, a terminal or another device is refused
// before it can block the program or be disturbed by an open, and a file
// whose reads would wait (/proc/kmsg) fails them with EAGAIN instead.
// Returns the stream, or nullptr with errno set: EISDIR for a directory,
// ENODEV for anything else that is not a file, or the error of the open.
//
// `scope` is where names lead: kAnywhere (names as they are, from the working
// directory), or a folder from open_file_scope that they must stay inside: an
// absolute name, a ".." or a link that leads out of it is refused with EACCES.
FILE* open_host_file(const char* path, const char* mode, int scope = kAnywhere);

// Writes `length` bytes to the file under `stream`, past the stream's buffer
// (which must hold nothing), so that what it returns is what the file holds:
// the count written, with `error` 0, or the count written before a failure
// (EFBIG, ENOSPC, EIO ...) and that failure's errno.
size_t write_through(FILE* stream, const unsigned char* bytes, size_t length, int& error);
