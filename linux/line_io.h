#pragma once
// The serial line `sd` as the terminal loop and the file service meet it.

// Next byte from `sd` (0 to 255), waiting up to 5 seconds for it; -1 when none
// came in time or the read failed; 0 when the line reports end of file.
int sd_getchar();

// Serves one file request from the board on `sd`; `command` is the byte after
// the escape, or -1 when it did not arrive. Reads the rest of the request,
// acts on the one host file the board may keep open, and answers on `sd`.
void transfere(int command);
