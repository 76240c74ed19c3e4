#pragma once

#include <string>
#include <termios.h>

// The keyboard's attributes as they were at start; put back at exit.
extern struct termios kbdios;

// Saves the keyboard's attributes, registers back_to_normal for exit, turns
// off echo, line editing and signal keys, and makes standard input
// non-blocking (the port is opened non-blocking). From then on SIGTERM, SIGINT, SIGHUP and SIGQUIT put the
// keyboard back and end the program as the signal would (status 128 + signal);
// SIGTSTP puts it back before stopping, and SIGCONT makes it raw again.
// `flow_keys_too`: the terminal's XON/XOFF is off as well, so Ctrl-S and
// Ctrl-Q arrive as keys (for the board) instead of pausing the output.
void kbd_rawmode(bool flow_keys_too = false);

// Why `command_key` could never arrive from this terminal as raw mode
// leaves it (its input processing stays: CR turned into LF, LF into CR), or
// "" when it arrives. Ctrl-S and Ctrl-Q arrive: with a command key the
// terminal's XON/XOFF is off.
std::string command_key_never_arrives(int command_key);

// Makes standard input blocking again and restores the saved attributes (once
// they have been saved). Safe in a signal handler.
void back_to_normal();
