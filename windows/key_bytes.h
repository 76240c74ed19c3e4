#pragma once
// What one key press sends to the board, apart from the console that read
// it (no system header: the tables are tested on any machine).

#include <cstdint>
#include <string>

struct KeyPress {
    uint16_t virtual_key;    // the console's VK_ code
    std::string character;   // the key's character in the board's encoding; "" for none
    bool alt = false;        // Alt held, AltGr not
    bool ctrl = false;
    bool shift = false;
};

// Esc is 0x1B on its own, whatever the console says it types. Alt with a key
// is ESC and the key, as a Linux console sends it. A key without a character
// goes as its two codes (0x00 or 0xE0 and the key's code, as the C runtime's
// _getch gives them, with Shift, Ctrl and Alt), or with `vt_keys` as a Linux
// console's escape sequence; Backspace then as 0x7F. A key that has neither
// sends nothing.
std::string key_bytes(const KeyPress& key, bool vt_keys);

// How many cursor-position requests (ESC [ 6 n) the board's `bytes` hold:
// wine's console hands the terminal's answer (ESC [ row ; column R) on as
// an F3 press, which only the request tells from a typed one.
int cursor_requests(const uint8_t* bytes, size_t count);

// Takes out of `keys` what a terminal answers to a query rather than what
// was typed: device attributes (ESC [ ? ... c, ESC [ > ... c) and cursor
// reports (ESC [ row ; column R), which a console hands on as key presses.
void drop_terminal_answers(std::string& keys);
