#include "terminal.h"

#include "file_protocol.h"
#include "line_io.h"
#include "serial.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr uint8_t kCtrlR = 0x12;
constexpr uint8_t kCtrlX = 0x18;
constexpr size_t kKeyChunk = 4;

// Waits for the board or the keyboard. Once the line has reported end of file
// or an error it would stay readable for ever, so it is no longer watched.
void wait_for_input(bool line_alive)
{
    struct pollfd watch[2] = {{STDIN_FILENO, POLLIN, 0}, {sd, POLLIN, 0}};
    poll(watch, line_alive ? 2 : 1, -1);
}

// Shows one byte from the board, or serves a file request.
// Returns false when the line has gone (unplugged adapter, closed peer).
bool relay_from_board()
{
    uint8_t byte = 0;
    const ssize_t received = read(sd, &byte, 1);
    if (received == 0) {
        return false;
    }
    if (received < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    if (byte == file_protocol::kEscape) {
        transfere(sd_getchar());
    } else {
        (void)!write(STDIN_FILENO, &byte, 1);
    }
    return true;
}

// Sends every waiting key to the board. Returns the first byte of the last
// chunk read, 0 when no key came: a control key acts only when typed alone.
uint8_t relay_keys()
{
    uint8_t chunk[kKeyChunk];
    uint8_t first_of_last = 0;
    ssize_t received;
    while ((received = read(STDIN_FILENO, chunk, sizeof chunk)) > 0) {
        (void)!write(sd, chunk, static_cast<size_t>(received));
        first_of_last = chunk[0];
    }
    return first_of_last;
}

}  // namespace

void terminal_loop()
{
    bool line_alive = true;
    for (;;) {
        wait_for_input(line_alive);
        if (line_alive) {
            line_alive = relay_from_board();
        }
        const uint8_t key = relay_keys();
        if (key == kCtrlR) {
            reset();
        }
        if (key == kCtrlX) {
            return;
        }
    }
}
