#include "terminal.h"

#include "file_protocol.h"
#include "line_io.h"
#include "serial.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr uint8_t kCtrlR = 0x12;
constexpr uint8_t kCtrlX = 0x18;
constexpr size_t kKeyChunk = 4;
constexpr int kLeavingGraceMilliseconds = 50;
constexpr int kLeavingStepMilliseconds = 5;

enum Watched { kConsole, kLine };

struct LoopState {
    bool line_alive = true;  // once the line reports end of file or an error it is no longer read
    bool console_gone = false;
};

// Moves what was read from the line to the console queue while it has room,
// serving the file requests found among the bytes.
void show_held_bytes()
{
    LineReader& line = line_input();
    OutputQueue& console = console_output();
    while (line.held() > 0 && console.room() > 0) {
        const size_t most = std::min(line.held(), console.room());
        const uint8_t* bytes = line.data();
        const void* escape = std::memchr(bytes, file_protocol::kEscape, most);
        const size_t plain = escape == nullptr ? most : static_cast<size_t>(static_cast<const uint8_t*>(escape) - bytes);
        console.push(bytes, plain);
        line.consume(plain);
        if (escape != nullptr) {
            line.consume(1);
            transfere(sd_getchar());
        }
    }
}

// Reads every waiting key into the line queue, in chunks of up to 4 bytes.
// Returns the first byte of the last chunk read, 0 when no key came: a
// control key acts only when it leads the last chunk. End of file or an
// error on the keyboard means the console has gone.
uint8_t read_keys(LoopState& state)
{
    uint8_t chunk[kKeyChunk];
    uint8_t first_of_last = 0;
    bool got_any = false;
    for (;;) {
        const ssize_t received = read(STDIN_FILENO, chunk, sizeof chunk);
        if (received > 0) {
            line_output().push(chunk, static_cast<size_t>(received));
            first_of_last = chunk[0];
            got_any = true;
            continue;
        }
        if (received < 0 && errno == EINTR) {
            continue;
        }
        const bool nothing_yet = received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        // Asked only when the wait said the keyboard had something: a read that
        // then gives nothing at all is the end of the console.
        state.console_gone = !nothing_yet && !got_any;
        return first_of_last;
    }
}

void write_queues(LoopState& state)
{
    if (console_output().pending() > 0 && console_output().flush() == OutputQueue::Flush::kFailed) {
        state.console_gone = true;
    }
    if (line_output().pending() > 0) {
        line_output().flush();
    }
}

// One wait for everything that can move: keys (always), the console's room
// while bytes wait for it, the line's bytes while the console queue has room,
// and the line's room while keys wait for it.
void wait_for_work(const LoopState& state, struct pollfd (&watch)[2])
{
    watch[kConsole] = {STDIN_FILENO, static_cast<short>(POLLIN | (console_output().pending() > 0 ? POLLOUT : 0)), 0};
    short line_events = 0;
    if (state.line_alive) {
        line_events = static_cast<short>((console_output().room() > 0 ? POLLIN : 0) |
                                         (line_output().pending() > 0 ? POLLOUT : 0));
    }
    watch[kLine] = {line_events != 0 ? sd : -1, line_events, 0};
    // Bytes read earlier that waited for room on the console go on at once.
    const bool held_bytes_can_move = line_input().held() > 0 && console_output().room() > 0;
    if (poll(watch, 2, held_bytes_can_move ? 0 : -1) < 0) {
        watch[kConsole].revents = 0;
        watch[kLine].revents = 0;
    }
}

void read_line(LoopState& state, short requested, short revents)
{
    if ((requested & POLLIN) == 0 || (revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return;
    }
    const LineReader::Fill result = line_input().fill();
    if (result == LineReader::Fill::kEnded || result == LineReader::Fill::kFailed) {
        state.line_alive = false;
    }
}

bool line_output_sent()
{
    int unsent = 0;
    return line_output().pending() == 0 && (ioctl(sd, TIOCOUTQ, &unsent) < 0 || unsent == 0);
}

// A line held back by flow control would keep the program in close() for the
// driver's closing wait (30 s by default): what the line has not taken within
// a moment of leaving is dropped.
void let_go_of_line_output()
{
    for (int waited = 0; waited < kLeavingGraceMilliseconds; waited += kLeavingStepMilliseconds) {
        if (line_output_sent()) {
            return;
        }
        line_output().flush();
        usleep(kLeavingStepMilliseconds * 1000);
    }
    tcflush(sd, TCOFLUSH);
}

}  // namespace

void terminal_loop()
{
    LoopState state;
    for (;;) {
        struct pollfd watch[2];
        wait_for_work(state, watch);
        read_line(state, watch[kLine].events, watch[kLine].revents);
        show_held_bytes();
        uint8_t key = 0;
        if (watch[kConsole].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            key = read_keys(state);
        }
        write_queues(state);  // a key reaches the board before it acts
        if (state.console_gone) {
            let_go_of_line_output();
            return;
        }
        if (key == kCtrlR) {
            reset(show_pending_as_text);
        }
        if (key == kCtrlX) {
            let_go_of_line_output();
            return;
        }
    }
}
