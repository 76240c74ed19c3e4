#include "line_io.h"

#include "file_service.h"
#include "serial.h"

#include <cstdio>
#include <unistd.h>

namespace {

class SerialSource : public RequestSource {
public:
    int next_byte(int milliseconds) override
    {
        uint8_t byte = 0;
        if (read(sd, &byte, 1) == 1) {
            return byte;
        }
        if (!wait_readable(sd, milliseconds)) {
            return kLate;
        }
        const ssize_t received = read(sd, &byte, 1);
        if (received < 0) {
            return kLate;
        }
        return received == 0 ? kGone : byte;
    }
};

class SerialSink : public ByteSink {
public:
    void put(const uint8_t* bytes, size_t count) override { (void)!write(sd, bytes, count); }
};

class ErrorSink : public ByteSink {
public:
    void put(const uint8_t* bytes, size_t count) override { fwrite(bytes, 1, count, stderr); }
};

SerialSource serial_source;
SerialSink serial_sink;
ErrorSink error_sink;

}  // namespace

int sd_getchar()
{
    const int byte = serial_source.next_byte(file_protocol::kByteWaitMilliseconds);
    return byte == RequestSource::kGone ? 0 : byte;
}

void transfere(int command)
{
    static FileService service(serial_source, serial_sink, error_sink);
    service.serve(command);
}
