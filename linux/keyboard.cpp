#include "keyboard.h"

#include "serial.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

struct termios kbdios;

void kbd_rawmode()
{
    tcgetattr(STDIN_FILENO, &kbdios);
    atexit(back_to_normal);
    mytty = kbdios;
    // Input and output processing stay: CR still becomes LF, Ctrl-S/Ctrl-Q still
    // pause output. Without ISIG, Ctrl-C and Ctrl-Z go to the board as bytes.
    mytty.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tcsetattr(STDIN_FILENO, TCSANOW, &mytty);
    fcntl(sd, F_SETFL, O_NONBLOCK);
    fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK);
}

void back_to_normal()
{
    const int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags >= 0) {
        fcntl(STDIN_FILENO, F_SETFL, flags & ~O_NONBLOCK);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &kbdios);
}
