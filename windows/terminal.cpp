#include "terminal.h"

#include "console_line.h"
#include "console_text.h"
#include "keyboard.h"
#include "terminal_actions.h"
#include "upload.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int kNameBufferSize = 80;  // 79 characters and the terminator
constexpr DWORD kChunkSize = 4096;
// How long the loop waits on the keyboard before it looks at the port again.
// Soon after the board or a key was last heard from, the board's answer shows
// at once; an idle terminal looks less often and costs next to nothing.
constexpr DWORD kBriskLookMilliseconds = 5;
constexpr DWORD kIdleLookMilliseconds = 40;
constexpr int kBriskLooks = 100;  // about half a second
// While the board talks the keyboard is looked at by the clock, not on every
// pass: under Wine each look is a round trip to another process.
constexpr DWORD kKeyLookMilliseconds = 5;
const TerminalWords kWords = {"Placa reiniciada\n", "quorvane: %s sumiu; procurando (Ctrl-X sai)\n",
                              "quorvane: %s voltou\n"};

enum class Board { kQuiet, kSpoke, kGone };

Board show_board_bytes(CommPort& port, Pipeline& pipeline)
{
    static char chunk[kChunkSize];
    const DWORD waiting = port.arrived_bytes();
    if (waiting == CommPort::kGone) {
        return Board::kGone;
    }
    if (waiting == 0) {
        return Board::kQuiet;
    }
    const DWORD count = port.read(chunk, kChunkSize);
    if (count > 0) {
        pipeline.take(reinterpret_cast<const uint8_t*>(chunk), count, GetTickCount64());
    }
    return count > 0 ? Board::kSpoke : Board::kQuiet;
}

// Said on standard error, on a line of its own.
void say(const std::string& message)
{
    start_fresh_line();
    print_latin1(stderr, message.c_str());
}

// The port went away (a USB adapter pulled out): said once, then looked for
// under its name while keys go nowhere. Opened again with the same settings
// and no reset pulse: the board has just powered up. False when Ctrl-X was
// typed meanwhile.
bool wait_for_port(CommPort& port)
{
    port.close();
    LineWatch watch(kWords);
    say(watch.lost(port.name(), GetTickCount64()));
    for (;;) {
        const int64_t now = static_cast<int64_t>(GetTickCount64());
        wait_for_key(watch.look_due(now) ? 0 : static_cast<DWORD>(watch.next_look() - now));
        while (key_waiting()) {
            if (key_action(take_key(), false) == KeyAction::kLeave) {
                return false;
            }
        }
        const int64_t looked_at = static_cast<int64_t>(GetTickCount64());
        if (watch.look_due(looked_at)) {
            const bool found = port.reopen();
            const std::string said = watch.looked(port.name(), found, looked_at);
            if (found) {
                say(said);
                return true;
            }
        }
    }
}

class KeyLooks {
public:
    bool due() const { return GetTickCount() - last_ >= kKeyLookMilliseconds; }
    void now() { last_ = GetTickCount(); }

private:
    DWORD last_ = GetTickCount();
};

DWORD port_look_interval(int quiet_looks)
{
    return quiet_looks < kBriskLooks ? kBriskLookMilliseconds : kIdleLookMilliseconds;
}

// The name ends at the first space, control character or byte from 0x80 up.
void cut_file_name(char* name)
{
    for (unsigned char* at = reinterpret_cast<unsigned char*>(name);; ++at) {
        if (*at <= 0x20 || *at >= 0x80) {
            *at = '\0';
            return;
        }
    }
}

// A name longer than the buffer: the rest of the typed line is thrown away,
// so the next Ctrl-U waits for a name of its own.
void drop_rest_of_line(const char* name)
{
    for (const char* at = name; *at != '\0'; ++at) {
        if (*at == '\n') {
            return;
        }
    }
    int c;
    do {
        c = std::getchar();
    } while (c != '\n' && c != EOF);
}

// The port is not read meanwhile: what the board sends now is taken by the
// upload as its first answer.
void upload_asked_file(Session& session)
{
    std::fputs("Envia arquivo hex.\nNome do arquivo=", stdout);
    std::fflush(stdout);
    char name[kNameBufferSize] = "";
    if (std::fgets(name, sizeof name, stdin) == nullptr) {
        name[0] = '\0';
    } else {
        drop_rest_of_line(name);
    }
    cut_file_name(name);
    upload_hex_file(session, name);
}

// What a key does once it has gone to the board. False when it leaves.
bool act_on_key(Session& session, int key)
{
    switch (key_action(key, true)) {
    case KeyAction::kAskForUpload:
        upload_asked_file(session);
        break;
    case KeyAction::kResetBoard:
        session.port().pulse_reset();
        say(kWords.board_reset);
        break;
    case KeyAction::kLeave:
        start_fresh_line();
        return false;
    case KeyAction::kNone:
        break;
    }
    return true;
}

}  // namespace

void terminal_loop(Session& session)
{
    Pipeline& pipeline = session.pipeline();
    int quiet_looks = 0;
    KeyLooks key_looks;
    for (;;) {
        const Board board = show_board_bytes(session.port(), pipeline);
        if (board == Board::kGone) {
            if (!wait_for_port(session.port())) {
                return;
            }
            continue;
        }
        const bool board_spoke = board == Board::kSpoke;
        pipeline.time_passes(GetTickCount64());
        if (board_spoke) {
            quiet_looks = 0;
            if (!key_looks.due()) {
                continue;
            }
        }
        key_looks.now();
        if (!key_waiting()) {
            if (board_spoke) {
                wait_for_key(0);
            } else {
                wait_for_key(port_look_interval(quiet_looks));
                quiet_looks = std::min(quiet_looks + 1, kBriskLooks);
            }
            continue;
        }
        quiet_looks = 0;
        // Arrow and function keys come as two codes, one per pass, and each
        // is sent as it comes.
        const int key = take_key();
        const unsigned char byte = static_cast<unsigned char>(key);
        session.port().write(&byte, 1);
        if (!act_on_key(session, key)) {
            return;
        }
    }
}
