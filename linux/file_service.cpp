#include "file_service.h"

#include "serial.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kByteWaitMilliseconds = 5000;
constexpr size_t kBufferSize = 512;  // 255 payload bytes and a terminator fit
constexpr uint8_t kLateByte = 0xFF;  // stands in for a payload byte that never came

struct Reply {
    int status = 0;
    int count = 0;
};

void read_payload(int length, uint8_t* buffer)
{
    for (int i = 0; i < length; ++i) {
        const int byte = sd_getchar();
        buffer[i] = byte < 0 ? kLateByte : static_cast<uint8_t>(byte);
    }
    buffer[length] = 0;
}

void add_to_total(int32_t& ntotal, size_t count)
{
    ntotal = static_cast<int32_t>(static_cast<uint32_t>(ntotal) + static_cast<uint32_t>(count));
}

// Closing flushes what "W" left in the buffer; a failed flush is the board's news.
int close_stream(FILE*& arq)
{
    if (arq == nullptr) {
        return 0;
    }
    const int result = fclose(arq);
    arq = nullptr;
    return result == 0 ? 0 : errno;
}

Reply open_stream(FILE*& arq, int32_t& ntotal, const char* name, const char* mode)
{
    close_stream(arq);
    ntotal = 0;
    arq = fopen(name, mode);
    Reply reply;
    if (arq == nullptr) {
        reply.status = errno;
    }
    return reply;
}

Reply read_from_stream(FILE*& arq, int32_t& ntotal, int wanted, uint8_t* buffer)
{
    Reply reply;
    if (arq == nullptr) {
        reply.status = EBADF;
    } else {
        const size_t count = fread(buffer, 1, static_cast<size_t>(wanted), arq);
        add_to_total(ntotal, count);
        reply.count = static_cast<int>(count);
    }
    fprintf(stderr, "\rLeu %d", ntotal);
    return reply;
}

Reply write_to_stream(FILE*& arq, int32_t& ntotal, int length, const uint8_t* buffer)
{
    Reply reply;
    if (arq == nullptr) {
        reply.status = EBADF;
    } else {
        const size_t count = fwrite(buffer, 1, static_cast<size_t>(length), arq);
        add_to_total(ntotal, count);
        reply.count = static_cast<int>(count);
    }
    fprintf(stderr, "\rN = %d", ntotal);
    return reply;
}

Reply close_request(FILE*& arq)
{
    Reply reply;
    reply.status = close_stream(arq);
    fputs("\n", stderr);
    return reply;
}

void send_reply(const Reply& reply, const uint8_t* data)
{
    const uint8_t head[2] = {static_cast<uint8_t>(reply.status & 0xFF),
                             static_cast<uint8_t>(reply.count & 0xFF)};
    (void)!write(sd, head, sizeof head);
    if (data != nullptr && reply.count > 0) {
        (void)!write(sd, data, static_cast<size_t>(reply.count));
    }
}

}  // namespace

int sd_getchar()
{
    uint8_t byte = 0;
    if (read(sd, &byte, 1) == 1) {
        return byte;
    }
    if (!wait_readable(sd, kByteWaitMilliseconds)) {
        return -1;
    }
    const ssize_t received = read(sd, &byte, 1);
    if (received < 0) {
        return -1;
    }
    return received == 0 ? 0 : byte;
}

void transfere(int command)
{
    static FILE* arq = nullptr;  // the one file the board has open
    static int32_t ntotal = 0;   // bytes moved since the last open
    uint8_t buffer[kBufferSize];

    const int length_byte = sd_getchar();
    const int length = length_byte < 0 ? 0 : length_byte;  // a late length asks for nothing
    if (command != 'R') {
        read_payload(length, buffer);
    }
    const char* name = reinterpret_cast<const char*>(buffer);
    Reply reply;
    const uint8_t* data = nullptr;
    switch (command) {
    case 'A':
        reply = open_stream(arq, ntotal, name, "r");
        break;
    case 'B':
        reply = open_stream(arq, ntotal, name, "w");
        break;
    case 'F':
        reply = close_request(arq);
        break;
    case 'R':
        reply = read_from_stream(arq, ntotal, length, buffer);
        data = buffer;
        break;
    case 'W':
        reply = write_to_stream(arq, ntotal, length, buffer);
        break;
    default:
        break;
    }
    send_reply(reply, data);
}
