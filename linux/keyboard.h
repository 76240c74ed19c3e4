#pragma once

#include <termios.h>

// The keyboard's attributes as they were at start; put back at exit.
extern struct termios kbdios;

// Saves the keyboard's attributes, registers back_to_normal for exit, turns
// off echo, line editing and signal keys, and makes standard input and `sd`
// non-blocking.
void kbd_rawmode();

// Makes standard input blocking again and restores the saved attributes.
void back_to_normal();
