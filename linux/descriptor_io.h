#pragma once
// Reads and writes on a non-blocking descriptor, in the core's terms
// (common/terminal_io.h): a count, kNothingNow, kEnded or kFailed.

#include <cstddef>
#include <cstdint>

// Up to `most` bytes, without waiting; an interrupted call is made again.
long read_now(int fd, uint8_t* into, size_t most);

// What the descriptor takes of `bytes` now; an interrupted call is made
// again. The one write loop: on a blocking descriptor it waits for some of it.
long write_now(int fd, const uint8_t* bytes, size_t count, bool socket = false);
