#include "terminal_console.h"

#include "descriptor_io.h"
#include "keyboard.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

bool same_terminal(int first, int second)
{
    struct stat a;
    struct stat b;
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) &&
           a.st_rdev == b.st_rdev;
}

constexpr short kTrouble = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

TerminalConsole::TerminalConsole(ConsoleDescriptors descriptors)
    : descriptors_(descriptors), messages_on_terminal_(same_terminal(descriptors.messages, descriptors.terminal))
{
}

long TerminalConsole::read_keys(uint8_t* into, size_t most)
{
    return read_now(descriptors_.terminal, into, most);
}

long TerminalConsole::show(const uint8_t* bytes, size_t count)
{
    return write_now(descriptors_.terminal, bytes, count);
}

void TerminalConsole::message(const std::string& text)
{
    (void)!write(descriptors_.messages, text.data(), text.size());
}

// The keyboard is raw: the line is edited here (Backspace erases, Ctrl-C
// or Esc gives up), echoed on the prompt's line, and ended by Enter.
std::string TerminalConsole::ask_line(const std::string& prompt)
{
    constexpr size_t kMostTyped = 255;
    constexpr uint8_t kBackspace = 0x08;
    constexpr uint8_t kDelete = 0x7F;
    constexpr uint8_t kCtrlC = 0x03;
    constexpr uint8_t kEscape = 0x1B;
    const int fd = descriptors_.terminal;
    (void)!write(fd, prompt.data(), prompt.size());
    std::string typed;
    for (;;) {
        struct pollfd keys = {fd, POLLIN, 0};
        uint8_t key = 0;
        if (poll(&keys, 1, -1) < 0 && errno != EINTR) {
            return "";
        }
        const ssize_t received = read(fd, &key, 1);
        if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK)) {
            return "";
        }
        if (received < 0) {
            continue;
        }
        if (key == '\r' || key == '\n' || key == kCtrlC || key == kEscape) {
            (void)!write(fd, "\r\n", 2);
            return key == kCtrlC || key == kEscape ? "" : typed;
        }
        if ((key == kBackspace || key == kDelete) && !typed.empty()) {
            typed.pop_back();
            (void)!write(fd, "\b \b", 3);
        } else if (key >= 0x20 && key != kDelete && typed.size() < kMostTyped) {
            typed.push_back(static_cast<char>(key));
            (void)!write(fd, &key, 1);
        }
    }
}

void TerminalConsole::raw(bool on)
{
    if (on) {
        kbd_rawmode(flow_keys_too_);
    } else {
        back_to_normal();
    }
}

Events PollWaiter::wait(const Events& wanted, int milliseconds)
{
    enum { kConsole, kLine };
    const short console_events =
        static_cast<short>((wanted.keys ? POLLIN : 0) | (wanted.console_room ? POLLOUT : 0));
    const short line_events =
        static_cast<short>((wanted.line_bytes ? POLLIN : 0) | (wanted.line_room ? POLLOUT : 0));
    struct pollfd watch[2];
    watch[kConsole] = {console_events != 0 ? console_.terminal() : -1, console_events, 0};
    watch[kLine] = {line_events != 0 && port_.is_open() ? port_.fd() : -1, line_events, 0};
    const int64_t deadline = clock_.now() + milliseconds;
    int ready;
    while ((ready = clock_.wait(watch, 2, milliseconds < 0 ? -1 : milliseconds_until(deadline, clock_.now()))) < 0 &&
           errno == EINTR) {
    }
    Events found;
    if (ready <= 0) {
        return found;
    }
    const short console_seen = watch[kConsole].revents;
    const short line_seen = watch[kLine].revents;
    found.keys = wanted.keys && (console_seen & (POLLIN | kTrouble)) != 0;
    found.console_room = wanted.console_room && (console_seen & (POLLOUT | kTrouble)) != 0;
    found.line_bytes = wanted.line_bytes && (line_seen & (POLLIN | kTrouble)) != 0;
    found.line_room = wanted.line_room && (line_seen & (POLLOUT | kTrouble)) != 0;
    return found;
}
