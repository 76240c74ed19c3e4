#pragma once

// Relays bytes between the keyboard and `sd` until Ctrl-X is typed alone.
// Ctrl-R pulses DTR; a 0xE0 from the board starts a file request.
void terminal_loop();
