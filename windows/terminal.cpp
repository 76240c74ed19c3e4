#include "terminal.h"

#include "comm.h"
#include "keyboard.h"
#include "upload.h"

#include <conio.h>
#include <cstdio>

namespace {

constexpr int kCtrlR = 0x12;
constexpr int kCtrlU = 0x15;
constexpr int kCtrlX = 0x18;
constexpr int kNameBufferSize = 80;  // 79 characters and the terminator
constexpr DWORD kChunkSize = 4096;
// How soon the keyboard is looked at again when it can't be waited for.
constexpr DWORD kKeyLookMilliseconds = 20;
// How soon a port whose read failed is tried again.
constexpr DWORD kPortRetryMilliseconds = 50;

// Sleeps until the board sends something or a key may have come.
void wait_for_board_or_key(HANDLE port)
{
    HANDLE events[2];
    DWORD count = 0;
    DWORD timeout = INFINITE;
    if (HANDLE arrival = watch_port(port)) {
        events[count++] = arrival;
    } else {
        timeout = kPortRetryMilliseconds;
    }
    const KeyWait keys = keyboard_wait();
    if (keys.input != nullptr) {
        events[count++] = keys.input;
    }
    if (keys.look_again_soon && kKeyLookMilliseconds < timeout) {
        timeout = kKeyLookMilliseconds;
    }
    if (count == 0) {
        Sleep(timeout == INFINITE ? kPortRetryMilliseconds : timeout);
        return;
    }
    WaitForMultipleObjects(count, events, FALSE, timeout);
}

// Standard output is in text mode: a received LF shows as CR LF.
void show_board_bytes(HANDLE port)
{
    static char chunk[kChunkSize];
    const DWORD count = take_arrived(port, chunk, kChunkSize);
    if (count > 0) {
        std::fwrite(chunk, 1, count, stdout);
        std::fflush(stdout);
    }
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
void upload_asked_file(HANDLE port)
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
    envia_hex(name, port);
}

}  // namespace

void terminal_loop(HANDLE port)
{
    for (;;) {
        if (!key_waiting()) {
            wait_for_board_or_key(port);
        }
        show_board_bytes(port);
        if (!key_waiting()) {
            continue;
        }
        // Arrow and function keys come as two codes, one per pass, and each
        // is sent as it comes.
        const int key = _getch();
        const unsigned char byte = static_cast<unsigned char>(key);
        write_port(port, &byte, 1);
        if (key == kCtrlU) {
            upload_asked_file(port);
        } else if (key == kCtrlR) {
            pulse_dtr(port);
        } else if (key == kCtrlX) {
            return;
        }
    }
}
