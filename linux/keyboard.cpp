#include "keyboard.h"

#include "serial.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

struct termios kbdios;

namespace {

// The keyboard's raw attributes, for putting raw mode back after a stop.
struct termios raw_keyboard;
volatile sig_atomic_t keyboard_saved = 0;

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int kHandledSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};

// Everything below runs in signal handlers too: system calls only.

void keyboard_raw_again()
{
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_keyboard);
    fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK);
}

void set_handler(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    // One handler at a time: none of them may interleave with another.
    sigemptyset(&action.sa_mask);
    for (int other : kHandledSignals) {
        sigaddset(&action.sa_mask, other);
    }
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

// Ends as the signal would have ended us (status 128 + signal), keyboard put back.
void end_on_signal(int signal_number)
{
    back_to_normal();
    release_port_for_signal();
    set_handler(signal_number, SIG_DFL);
    raise(signal_number);  // delivered once the handler returns
}

void unblock(int signal_number)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// The shell gets a usable terminal while we are stopped; raw mode comes back
// when we go on, even where the stop was refused (an orphaned process group).
void stop_on_signal(int signal_number)
{
    const int interrupted_errno = errno;  // the code we interrupted may be about to read it
    back_to_normal();
    set_handler(signal_number, SIG_DFL);
    unblock(signal_number);
    raise(signal_number);
    set_handler(signal_number, stop_on_signal);
    keyboard_raw_again();
    errno = interrupted_errno;
}

// After a stop by SIGSTOP, or by a shell that set the terminal its own way.
void continue_on_signal(int /*signal_number*/)
{
    const int interrupted_errno = errno;
    keyboard_raw_again();
    errno = interrupted_errno;
}

void install_signal_handlers()
{
    for (int signal_number : kEndingSignals) {
        set_handler(signal_number, end_on_signal);
    }
    set_handler(SIGTSTP, stop_on_signal);
    set_handler(SIGCONT, continue_on_signal);
    // A file the board writes past the user's size limit is answered EFBIG,
    // instead of the program ending there with the keyboard raw.
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

void kbd_rawmode(bool flow_keys_too)
{
    // Made raw a second time (after a wait for the device), the keyboard's
    // own attributes are those saved the first time.
    if (keyboard_saved) {
        keyboard_raw_again();
        return;
    }
    tcgetattr(STDIN_FILENO, &kbdios);
    raw_keyboard = kbdios;
    // Input and output processing stay: CR still becomes LF, Ctrl-S/Ctrl-Q still
    // pause output. Without ISIG, Ctrl-C and Ctrl-Z go to the board as bytes.
    raw_keyboard.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    if (flow_keys_too) {
        raw_keyboard.c_iflag &= ~(IXON | IXANY);
    }
    keyboard_saved = 1;
    atexit(back_to_normal);
    install_signal_handlers();
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_keyboard);
    fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK);
}

std::string command_key_never_arrives(int command_key)
{
    struct termios now;
    if (tcgetattr(STDIN_FILENO, &now) != 0) {
        return "";
    }
    if (command_key == '\r' && (now.c_iflag & IGNCR) != 0) {
        return "the terminal drops it (IGNCR)";
    }
    if (command_key == '\r' && (now.c_iflag & ICRNL) != 0) {
        return "the terminal turns it into C-j (Enter's CR becomes LF)";
    }
    if (command_key == '\n' && (now.c_iflag & INLCR) != 0) {
        return "the terminal turns it into C-m (LF becomes CR)";
    }
    return "";
}

void back_to_normal()
{
    if (!keyboard_saved) {
        return;
    }
    const int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags >= 0) {
        fcntl(STDIN_FILENO, F_SETFL, flags & ~O_NONBLOCK);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &kbdios);
}
