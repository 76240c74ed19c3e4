#include "terminal/terminal_loop.h"

#include "terminal/session_commands.h"
#include "terminal/terminal_actions.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr size_t kKeyChunk = 4;
constexpr int kLeavingGraceMilliseconds = 50;
constexpr int kLeavingStepMilliseconds = 5;

struct LoopState {
    LoopState(const TerminalWords& words, int command_key) : watch(words), commands(command_key) {}
    bool line_alive = true;  // once the line reports end of file or an error it is no longer read
    LineWatch watch;         // while the port is gone: when to try opening it again
    bool line_gone = false;  // gone for good: the loop ends once the console has shown everything
    bool console_gone = false;
    std::string refusal_said;  // what the name led to that was not taken, said once
    bool held_stuck = false;   // the pipeline took none of the bytes read: they wait for room
    // Keys typed while a request comes in wait for its answer: the board
    // reads the answer next and must not find a key in its place.
    std::vector<uint8_t> held_keys;
    // With a command key: keys read but not yet sorted (those after a
    // command wait for it to be done), and the sorter.
    std::vector<uint8_t> typed;
    CommandKeys commands;
};

// The line is read while its bytes have somewhere to go: room on the
// console, or a file request under way (which needs none). A request whose
// answer would find the line's queue full waits, and the line with it.
bool line_bytes_can_move(TerminalSession& session, const LoopState& state)
{
    return !state.held_stuck && (session.console_output().room() > 0 || session.pipeline().in_request());
}

// Hands what was read from the line to the pipeline, as far as it takes it.
void deliver_held_bytes(TerminalSession& session, LoopState& state)
{
    LineReader& line = session.reader();
    if (line.held() > 0) {
        const size_t taken = session.pipeline().take(line.data(), line.held(), session.clock().now());
        line.consume(taken);
        state.held_stuck = taken == 0 && line.held() > 0;
    }
    if (!state.line_alive && line.held() == 0) {
        session.pipeline().line_ended();
    }
    session.pipeline().time_passes(session.clock().now());
}

void queue_keys(TerminalSession& session, LoopState& state, const uint8_t* keys, size_t count)
{
    const std::string sent = session.keys_for_line(keys, count);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(sent.data());
    if (session.pipeline().in_request()) {
        state.held_keys.insert(state.held_keys.end(), bytes, bytes + sent.size());
    } else {
        session.line_output().push(bytes, sent.size());
    }
    session.echo_keys(sent);
}

// Reads the waiting keys into the line queue, in chunks of up to 4 bytes
// (one key, where each key has a pass of its own). Returns the last byte
// read, -1 when no key came: a control key acts when it is the last key the
// pass found, typed alone or typed after other keys while the program was
// busy (a reset pulse, an upload); one with more bytes after it in the same
// pass is pasted text and is only sent. A console that gives nothing at all
// when it said it had keys has gone.
int read_keys(TerminalSession& session, LoopState& state)
{
    const size_t most = session.rules().one_key_per_pass ? 1 : kKeyChunk;
    uint8_t chunk[kKeyChunk];
    int last_key = -1;
    for (;;) {
        const long received = session.console().read_keys(chunk, most);
        if (received > 0) {
            queue_keys(session, state, chunk, static_cast<size_t>(received));
            last_key = chunk[received - 1];
            if (session.rules().one_key_per_pass) {
                return last_key;
            }
            continue;
        }
        state.console_gone = received != kNothingNow && last_key < 0;
        return last_key;
    }
}

// With a command key, every waiting key is read (none acts by itself)...
void read_typed_keys(TerminalSession& session, LoopState& state)
{
    uint8_t chunk[kKeyChunk];
    bool got = false;
    for (;;) {
        const long received = session.console().read_keys(chunk, kKeyChunk);
        if (received <= 0) {
            state.console_gone = received != kNothingNow && !got;
            return;
        }
        got = true;
        state.typed.insert(state.typed.end(), chunk, chunk + received);
    }
}

struct Typed {
    KeyAction action = KeyAction::kNone;  // kLeave for the quit command
    bool has_command = false;
    const CommandKey* command = nullptr;
    bool unknown = false;  // a letter that is no command
};

// ... and sorted up to the first command: the keys before it go to the
// board, those after it wait until it is done.
Typed sort_typed_keys(TerminalSession& session, LoopState& state)
{
    Typed found;
    size_t used = 0;
    std::vector<uint8_t> plain;
    while (used < state.typed.size() && !found.has_command && !found.unknown) {
        const CommandKeys::Sorted sorted = state.commands.take(state.typed[used++]);
        if (sorted.kind == CommandKeys::Sorted::Kind::kSend) {
            plain.push_back(sorted.byte);
        }
        found.has_command = sorted.kind == CommandKeys::Sorted::Kind::kCommand;
        found.command = sorted.command;
        found.unknown = sorted.kind == CommandKeys::Sorted::Kind::kUnknown;
    }
    state.typed.erase(state.typed.begin(), state.typed.begin() + static_cast<long>(used));
    if (!plain.empty()) {
        queue_keys(session, state, plain.data(), plain.size());
    }
    if (found.has_command && found.command->quits) {
        found.action = KeyAction::kLeave;
    }
    return found;
}

void release_held_keys(TerminalSession& session, LoopState& state)
{
    if (!state.held_keys.empty()) {
        session.line_output().push(state.held_keys.data(), state.held_keys.size());
        state.held_keys.clear();
    }
}

// Room made on either queue lets stuck bytes be tried again.
void write_queues(TerminalSession& session, LoopState& state)
{
    OutputQueue& console = session.console_output();
    const size_t waiting = console.pending() + session.line_output().pending();
    if (console.pending() > 0 && console.flush() == OutputQueue::Flush::kFailed) {
        state.console_gone = true;
    }
    if (session.line_output().pending() > 0) {
        session.line_output().flush();
    }
    state.held_stuck = state.held_stuck && console.pending() + session.line_output().pending() >= waiting;
}

// How long the wait may last: not at all while read bytes can move on, until
// the next byte of a request is due while one is under way or a sink waits
// for the board to pause, else for ever.
int wait_limit(TerminalSession& session, const LoopState& state)
{
    if (!session.line_port().is_open()) {
        return state.line_gone ? -1 : milliseconds_until(state.watch.next_look(), session.clock().now());
    }
    if ((session.reader().held() > 0 && line_bytes_can_move(session, state)) || !state.typed.empty()) {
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
Events wait_for_work(TerminalSession& session, const LoopState& state)
{
    Events wanted;
    wanted.keys = true;
    wanted.console_room = session.console_output().pending() > 0;
    if (state.line_alive && session.line_port().is_open()) {
        wanted.line_bytes = line_bytes_can_move(session, state);
        wanted.line_room = session.line_output().pending() > 0;
    }
    return session.waiter().wait(wanted, wait_limit(session, state));
}

void read_line(TerminalSession& session, LoopState& state, const Events& ready)
{
    if (!ready.line_bytes) {
        return;
    }
    const LineReader::Fill result = session.reader().fill();
    if (result == LineReader::Fill::kEnded || result == LineReader::Fill::kFailed) {
        state.line_alive = false;
    }
}

// The line hung up or failed (an adapter pulled out): said once, then the
// port is looked for under its name. Keys go nowhere meanwhile. A port that
// can't come back ends the session instead.
void lose_line(TerminalSession& session, LoopState& state)
{
    Port& port = session.line_port();
    state.line_gone = !port.can_come_back();
    session.show_message_line(state.line_gone ? with_name(session.rules().gone_for_good, port.name())
                                              : state.watch.lost(port.name(), session.clock().now()));
    port.close();
    session.drop_line_output();
}

// Opened again with the settings it had and no reset pulse: the board has
// just powered up with it.
void look_for_line(TerminalSession& session, LoopState& state)
{
    const int64_t now = session.clock().now();
    if (!state.watch.look_due(now)) {
        return;
    }
    Port& port = session.line_port();
    const bool found = port.reopen();
    const std::string said = state.watch.looked(port.name(), found, now);
    if (port.refusal() != state.refusal_said && !port.refusal().empty()) {
        session.show_message_line(port.refusal());
    }
    state.refusal_said = port.refusal();
    if (found) {
        session.start_new_line();
        state.line_alive = true;
        session.show_message_line(said);
    }
}

void follow_line(TerminalSession& session, LoopState& state)
{
    if (session.line_port().is_open() && !state.line_alive && session.reader().held() == 0) {
        lose_line(session, state);
    } else if (!session.line_port().is_open() && !state.line_gone) {
        look_for_line(session, state);
    }
}

// A line held back by flow control would keep the program in its close for
// the driver's closing wait (30 s by default on Linux): what the line has
// not taken within a moment of leaving is dropped.
void let_go_of_line_output(TerminalSession& session)
{
    Port& port = session.line_port();
    if (!port.is_open()) {
        return;
    }
    for (int waited = 0; waited < kLeavingGraceMilliseconds; waited += kLeavingStepMilliseconds) {
        if (session.line_output().pending() == 0 && port.output_sent()) {
            return;
        }
        session.line_output().flush();
        session.clock().sleep(kLeavingStepMilliseconds);
    }
    port.drop_output();
}

}  // namespace

// A path dragged into a console comes quoted, spaces and all: inside the
// quotes a space does not end it.
std::string cut_file_name(const std::string& typed)
{
    const bool quoted = !typed.empty() && typed[0] == '"';
    const size_t start = quoted ? 1 : 0;
    const unsigned char lowest = quoted ? 0x20 : 0x21;
    size_t end = start;
    while (end < typed.size() && static_cast<unsigned char>(typed[end]) >= lowest &&
           static_cast<unsigned char>(typed[end]) < 0x80 && !(quoted && typed[end] == '"')) {
        ++end;
    }
    return typed.substr(start, end - start);
}

LoopEnd terminal_loop(TerminalSession& session)
{
    const int command_key = session.settings().command_key;
    LoopState state(session.rules().words, command_key);
    for (;;) {
        const Events ready = wait_for_work(session, state);
        read_line(session, state, ready);
        deliver_held_bytes(session, state);
        follow_line(session, state);
        Typed typed;
        if (command_key >= 0 && session.driver() == nullptr) {
            if (ready.keys) {
                read_typed_keys(session, state);
            }
            typed = sort_typed_keys(session, state);
        } else {
            const int key = ready.keys ? read_keys(session, state) : -1;
            // A script's keys are only sent.
            const bool keys_act = key >= 0 && session.driver() == nullptr;
            typed.action = keys_act ? key_action(key, session.rules().asks_for_uploads) : KeyAction::kNone;
        }
        // A control key goes to the board, with the keys before it, and acts
        // at once; other keys wait while a request comes in.
        const KeyAction action = typed.action;
        if (!session.pipeline().in_request() || action != KeyAction::kNone || typed.has_command ||
            state.console_gone) {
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
        const bool line_open = session.line_port().is_open();
        if (action == KeyAction::kResetBoard && line_open) {
            reset_board(session);
        }
        if (action == KeyAction::kAskForUpload && line_open) {
            upload_asked_file(session, session.rules().upload_prompt);
        }
        if (action == KeyAction::kLeave) {
            let_go_of_line_output(session);
            return LoopEnd::kQuit;
        }
        if (typed.has_command) {
            run_command(session, *typed.command);
        }
        if (typed.unknown) {
            say_unknown_command(session, command_key);
        }
        if (session.driver() != nullptr) {
            session.driver()->between_passes(session);
        }
    }
}
