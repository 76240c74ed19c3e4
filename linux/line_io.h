#pragma once
// The serial line `sd` and the console as the terminal loop, the uploads and
// the file service meet them: one reader of the line that every consumer goes
// through, and queues for what waits to be written to the console and the line.

#include "line_reader.h"
#include "output_queue.h"

#include <cstddef>

// What the console queue holds at most before the line is left unread.
constexpr size_t kConsoleQueueBytes = 1024 * 1024;

LineReader& line_input();        // reads `sd`
OutputQueue& line_output();      // keys and file replies bound for `sd`
OutputQueue& console_output();   // board bytes bound for the console (descriptor 0)

// Queues bytes for the console and writes what the console takes now.
void show_on_console(const void* bytes, size_t count);

// What the board sent until now, held or still in the line, goes to the
// console as plain text: called before a reset pulse ends, so that a request
// the board made before it restarted is never answered to the restarted board.
void show_pending_as_text();

// The program's own messages (upload status, file-service progress): standard
// error, in order with the board's bytes when both share one terminal.
void show_message(const void* bytes, size_t count);

// Next byte from `sd` (0 to 255), waiting up to 5 seconds for it; -1 when none
// came in time or the read failed; 0 when the line reports end of file.
int sd_getchar();

// Serves one file request from the board on `sd`; `command` is the byte after
// the escape, or -1 when it did not arrive. Reads the rest of the request,
// acts on the one host file the board may keep open, and answers on `sd`.
void transfere(int command);
