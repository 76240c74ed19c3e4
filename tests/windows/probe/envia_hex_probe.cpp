// Runs one HEX upload alone and prints what envia_hex returned, which
// quorvane itself never shows: envia_hex_probe PORT FILE.

#include "comm.h"
#include "upload.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fputs("usage: envia_hex_probe PORT FILE\n", stderr);
        return 2;
    }
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    HANDLE port = AbreComm(argv[1], 9600);
    if (port == INVALID_HANDLE_VALUE) {
        return 2;
    }
    const int result = envia_hex(argv[2], port);
    std::printf("\nenvia_hex returned %d\n", result);
    return 0;
}
