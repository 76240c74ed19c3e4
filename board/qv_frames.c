/*
 * Takes a block frame off the link byte by byte, adds up its data and checksum, and hands a good
 * block to the store callback before the one-byte answer goes out. The address and count come
 * first, because the count decides how many bytes are drained. A stall ends the call at once, with
 * neither store nor answer.
 */
#include "qv_frames.h"

/* A 16-bit field, low byte first; -1 when a byte stalled. */
static int32_t receive_word(const qv_link *link, uint16_t stall_ms)
{
    const int low = link->receive(link->context, stall_ms);
    int high;
    if (low < 0) {
        return -1;
    }
    high = link->receive(link->context, stall_ms);
    if (high < 0) {
        return -1;
    }
    return (int32_t)(((uint16_t)high << 8) | (uint16_t)low);
}

static int store_block(const qv_frame *frame, qv_store_fn store, void *context)
{
    /* Bytes left before the 64 KiB wrap. For address 0xFFF0 and count 32 it is 16: 16 bytes go to
       0xFFF0, then 16 to address 0. Address 0 gives 65536, which needs more than 16 bits. */
    const uint32_t room = 0x10000ul - frame->address;
    if (frame->count > room) {
        return store(context, frame->address, frame->data, (uint16_t)room) == 0 &&
                       store(context, 0, frame->data + room, (uint16_t)(frame->count - room)) == 0
                   ? 0
                   : 1;
    }
    return store(context, frame->address, frame->data, frame->count);
}

int qv_frame_receive(qv_frame *frame, const qv_link *link, uint16_t stall_ms, qv_store_fn store, void *context)
{
    int32_t address;
    int32_t count;
    uint8_t sum = 0;
    int byte;
    /* Wider than the count: for 65535 the loop must reach 65536 to end, which 16 bits can't hold. */
    uint32_t i;
    int result;

    address = receive_word(link, stall_ms);
    if (address < 0) {
        return QV_FRAME_STALLED;
    }
    count = receive_word(link, stall_ms);
    if (count < 0) {
        return QV_FRAME_STALLED;
    }
    frame->address = (uint16_t)address;
    frame->count = (uint16_t)count;
    /* Every byte the count announces, then the checksum, even when the count
     * is impossible: what is left of the frame must not read as new input. */
    for (i = 0; i <= frame->count; ++i) {
        byte = link->receive(link->context, stall_ms);
        if (byte < 0) {
            return QV_FRAME_STALLED;
        }
        if (i < frame->count && i < QV_FRAME_MAX) {
            frame->data[i] = (uint8_t)byte;
        }
        sum = (uint8_t)(sum + byte);
    }
    result = QV_FRAME_REJECTED;
    if (sum == 0 && frame->count >= 1 && frame->count <= QV_FRAME_MAX && store_block(frame, store, context) == 0) {
        result = QV_FRAME_ACCEPTED;
    }
    link->send(link->context, (uint8_t)result);
    return result;
}
