// The bare keyboard loop the benchmark holds quorvane's paste against: the
// console input read a batch of key events at a time, each character written
// to the port, nothing else (the board's echo is left unread).
// bench_bare_paste PORT
#include "bench_port.h"

#include <cstdio>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: bench_bare_paste PORT\n", stderr);
        return 2;
    }
    HANDLE port = open_bench_port(argv[1], COMMTIMEOUTS{});
    if (port == INVALID_HANDLE_VALUE) {
        std::fputs("can't open the port\n", stderr);
        return 1;
    }
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    SetConsoleMode(input, 0);
    std::fputs("ready\n", stderr);
    std::fflush(stderr);

    static INPUT_RECORD records[4096];
    for (;;) {
        WaitForSingleObject(input, INFINITE);
        DWORD count = 0;
        if (!ReadConsoleInputA(input, records, 4096, &count)) {
            return 1;
        }
        std::string keys;
        for (DWORD i = 0; i < count; ++i) {
            const INPUT_RECORD& record = records[i];
            if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown && record.Event.KeyEvent.uChar.AsciiChar != 0) {
                keys.push_back(record.Event.KeyEvent.uChar.AsciiChar);
            }
        }
        DWORD written = 0;
        WriteFile(port, keys.data(), static_cast<DWORD>(keys.size()), &written, nullptr);
        if (!keys.empty() && keys.back() == 0x18) {
            return 0;
        }
    }
}
