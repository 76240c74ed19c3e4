#pragma once
// Rates outside the termios speed table, through the kernel's termios2
// (BOTHER), which takes the rate as a number. Apart from serial.cpp, as its
// header can't share a file with <termios.h>.

// Sets the line's input and output rate to `rate`; the rest of its settings
// stay. False with errno when the driver refuses.
bool set_any_rate(int fd, int rate);

// The output rate the driver reports it runs at; -1 with errno when it can't say.
int rate_in_force(int fd);
