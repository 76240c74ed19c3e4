/*
 * Wraps an Arduino Stream as a qv_link by passing the Stream itself as the link's context, which
 * both callbacks cast back.
 */
#include "quorvel.h"

namespace {

void stream_send(void *context, uint8_t byte)
{
    static_cast<Stream *>(context)->write(byte);
}

int stream_receive(void *context, uint16_t timeout_ms)
{
    Stream *stream = static_cast<Stream *>(context);
    const unsigned long start = millis();
    for (;;) {
        // Checked before the timeout, so a wait of 0 still takes a byte that has already arrived.
        if (stream->available() > 0) {
            return stream->read();
        }
        // Unsigned subtraction stays right when millis() wraps.
        if (millis() - start >= timeout_ms) {
            return QV_NO_BYTE;
        }
    }
}

}  // namespace

const qv_link *quorvel_link(Stream &stream)
{
    // A sketch has one or two Streams to the host; each keeps its own link.
    static qv_link links[2];
    static uint8_t used;
    for (uint8_t i = 0; i < used; ++i) {
        if (links[i].context == &stream) {
            return &links[i];
        }
    }
    qv_link &link = links[used < 2 ? used++ : 1];
    link.send = stream_send;
    link.receive = stream_receive;
    link.context = &stream;
    return &link;
}
