#include "terminal.h"

#include "terminal_actions.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kKeyChunk = 4;
constexpr int kLeavingGraceMilliseconds = 50;
constexpr int kLeavingStepMilliseconds = 5;
const TerminalWords kWords = {"Board reset\n", "quorvel: \"%s\" is gone; looking for it (Ctrl-X quits)\n",
                              "quorvel: \"%s\" is back\n"};
const char kGoneForGood[] = "quorvel: \"%s\" is gone; a pty does not come back\n";

enum Watched { kConsole, kLine };

struct LoopState {
    bool line_alive = true;  // once the line reports end of file or an error it is no longer read
    LineWatch watch{kWords};  // while the device is gone: when to try opening it again
    bool line_gone = false;   // gone for good: the loop ends once the console has shown everything
    bool console_gone = false;
    // Keys typed while a request comes in wait for its answer: the board
    // reads the answer next and must not find a key in its place.
    std::vector<uint8_t> held_keys;
};

// The line is read while its bytes have somewhere to go: room on the
// console, or a file request under way (which needs none).
bool line_bytes_can_move(Session& session)
{
    return session.console_output().room() > 0 || session.pipeline().in_request();
}

// Hands what was read from the line to the pipeline, as far as it takes it.
void deliver_held_bytes(Session& session, const LoopState& state)
{
    LineReader& line = session.reader();
    if (line.held() > 0) {
        line.consume(session.pipeline().take(line.data(), line.held(), session.clock().now()));
    }
    if (!state.line_alive && line.held() == 0) {
        session.pipeline().line_ended();
    }
    session.pipeline().time_passes(session.clock().now());
}

// Reads every waiting key into the line queue, in chunks of up to 4 bytes.
// Returns the last byte read, 0 when no key came: a control key acts when it
// is the last key the pass found, typed alone or typed after other keys
// while the program was busy (a reset pulse, an upload); one with more bytes
// after it in the same pass is pasted text and is only sent. End of file or
// an error on the keyboard means the console has gone.
uint8_t read_keys(Session& session, LoopState& state)
{
    uint8_t chunk[kKeyChunk];
    uint8_t last_key = 0;
    bool got_any = false;
    for (;;) {
        const ssize_t received = read(session.terminal(), chunk, sizeof chunk);
        if (received > 0) {
            if (session.pipeline().in_request()) {
                state.held_keys.insert(state.held_keys.end(), chunk, chunk + received);
            } else {
                session.line_output().push(chunk, static_cast<size_t>(received));
            }
            last_key = chunk[received - 1];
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
        return last_key;
    }
}

void release_held_keys(Session& session, LoopState& state)
{
    if (!state.held_keys.empty()) {
        session.line_output().push(state.held_keys.data(), state.held_keys.size());
        state.held_keys.clear();
    }
}

void write_queues(Session& session, LoopState& state)
{
    OutputQueue& console = session.console_output();
    if (console.pending() > 0 && console.flush() == OutputQueue::Flush::kFailed) {
        state.console_gone = true;
    }
    if (session.line_output().pending() > 0) {
        session.line_output().flush();
    }
}

// How long the wait may last: not at all while read bytes can move on, until
// the next byte of a request is due while one is under way or a sink waits
// for the board to pause, else for ever.
int wait_limit(Session& session, const LoopState& state)
{
    if (!session.port().is_open()) {
        return state.line_gone ? -1 : milliseconds_until(state.watch.next_look(), session.clock().now());
    }
    if (session.reader().held() > 0 && line_bytes_can_move(session)) {
        return 0;
    }
    const Pipeline& pipeline = session.pipeline();
    const int64_t due = std::min(pipeline.in_request() ? pipeline.deadline() : Pipeline::kNoDeadline,
                                 pipeline.pause_deadline());
    return due == Pipeline::kNoDeadline ? -1 : milliseconds_until(due, session.clock().now());
}

// One wait for everything that can move: keys (always), the console's room
// while bytes wait for it, the line's bytes while they have somewhere to go,
// and the line's room while keys or answers wait for it.
void wait_for_work(Session& session, const LoopState& state, struct pollfd (&watch)[2])
{
    const bool console_waiting = session.console_output().pending() > 0;
    watch[kConsole] = {session.terminal(), static_cast<short>(POLLIN | (console_waiting ? POLLOUT : 0)), 0};
    short line_events = 0;
    if (state.line_alive) {
        line_events = static_cast<short>((line_bytes_can_move(session) ? POLLIN : 0) |
                                         (session.line_output().pending() > 0 ? POLLOUT : 0));
    }
    watch[kLine] = {line_events != 0 ? session.port().fd() : -1, line_events, 0};
    if (session.clock().wait(watch, 2, wait_limit(session, state)) < 0) {
        watch[kConsole].revents = 0;
        watch[kLine].revents = 0;
    }
}

void read_line(Session& session, LoopState& state, short requested, short revents)
{
    if ((requested & POLLIN) == 0 || (revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return;
    }
    const LineReader::Fill result = session.reader().fill();
    if (result == LineReader::Fill::kEnded || result == LineReader::Fill::kFailed) {
        state.line_alive = false;
    }
}

// The line hung up or failed (an adapter pulled out): said once, then the
// device is looked for under its name. Keys go nowhere meanwhile. A device
// that can't come back ends the session instead.
void lose_line(Session& session, LoopState& state)
{
    state.line_gone = !session.port().can_come_back();
    session.show_message_line(state.line_gone ? with_name(kGoneForGood, session.port().path())
                                              : state.watch.lost(session.port().path(), session.clock().now()));
    session.port().close();
    session.drop_line_output();
}

// Opened again with the settings it had and no reset pulse: the board has
// just powered up with it.
void look_for_line(Session& session, LoopState& state)
{
    const int64_t now = session.clock().now();
    if (!state.watch.look_due(now)) {
        return;
    }
    const bool found = session.port().reopen() == 0;
    const std::string said = state.watch.looked(session.port().path(), found, now);
    if (found) {
        state.line_alive = true;
        session.show_message_line(said);
    }
}

void follow_line(Session& session, LoopState& state)
{
    if (session.port().is_open() && !state.line_alive && session.reader().held() == 0) {
        lose_line(session, state);
    } else if (!session.port().is_open() && !state.line_gone) {
        look_for_line(session, state);
    }
}

bool line_output_sent(Session& session)
{
    int unsent = 0;
    return session.line_output().pending() == 0 &&
           (ioctl(session.port().fd(), TIOCOUTQ, &unsent) < 0 || unsent == 0);
}

// A line held back by flow control would keep the program in close() for the
// driver's closing wait (30 s by default): what the line has not taken within
// a moment of leaving is dropped.
void let_go_of_line_output(Session& session)
{
    if (!session.port().is_open()) {
        return;
    }
    for (int waited = 0; waited < kLeavingGraceMilliseconds; waited += kLeavingStepMilliseconds) {
        if (line_output_sent(session)) {
            return;
        }
        session.line_output().flush();
        session.clock().sleep(kLeavingStepMilliseconds);
    }
    tcflush(session.port().fd(), TCOFLUSH);
}

}  // namespace

LoopEnd terminal_loop(Session& session)
{
    LoopState state;
    for (;;) {
        struct pollfd watch[2];
        wait_for_work(session, state, watch);
        read_line(session, state, watch[kLine].events, watch[kLine].revents);
        deliver_held_bytes(session, state);
        follow_line(session, state);
        uint8_t key = 0;
        if (watch[kConsole].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            key = read_keys(session, state);
        }
        // A control key goes to the board, with the keys before it, and acts
        // at once; other keys wait while a request comes in.
        const KeyAction action = key_action(key, false);
        if (!session.pipeline().in_request() || action != KeyAction::kNone || state.console_gone) {
            release_held_keys(session, state);
        }
        write_queues(session, state);  // a key reaches the board before it acts
        if (state.console_gone) {
            let_go_of_line_output(session);
            return LoopEnd::kQuit;
        }
        if (state.line_gone && session.console_output().pending() == 0) {
            return LoopEnd::kLineGone;
        }
        if (action == KeyAction::kResetBoard && session.port().is_open()) {
            reset(session.port(), session.clock(), [&session] { session.show_pending_as_text(); });
            session.show_message_line(kWords.board_reset);
        }
        if (action == KeyAction::kLeave) {
            let_go_of_line_output(session);
            return LoopEnd::kQuit;
        }
    }
}
