#include "terminal.h"

#include "comm.h"
#include "upload.h"

#include <conio.h>
#include <cstdio>

namespace {

constexpr int kCtrlR = 0x12;
constexpr int kCtrlU = 0x15;
constexpr int kCtrlX = 0x18;
constexpr int kNameBufferSize = 80;  // 79 characters and the terminator

// Standard output is in text mode: a received LF shows as CR LF.
void show_board_byte(HANDLE port)
{
    unsigned char byte = 0;
    if (read_port(port, &byte, 1) == 1) {
        std::putchar(byte);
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

// The port is not read meanwhile: what the board sends now is taken by the
// upload as its first answer.
void upload_asked_file(HANDLE port)
{
    std::fputs("Envia arquivo hex.\nNome do arquivo=", stdout);
    std::fflush(stdout);
    char name[kNameBufferSize] = "";
    if (std::fgets(name, sizeof name, stdin) == nullptr) {
        name[0] = '\0';
    }
    cut_file_name(name);
    envia_hex(name, port);
}

}  // namespace

void prepare_keyboard()
{
    INPUT_RECORD record;
    DWORD count = 0;
    PeekConsoleInputA(GetStdHandle(STD_INPUT_HANDLE), &record, 1, &count);
}

void terminal_loop(HANDLE port)
{
    for (;;) {
        show_board_byte(port);
        if (!_kbhit()) {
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
