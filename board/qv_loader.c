#include "qv_loader.h"

#include <stddef.h>

/* Where in a line's text the loader is. */
enum { AT_START, IN_DIGITS, AFTER_CR, BAD_LINE, NOT_A_RECORD };

enum { TYPE_DATA, TYPE_END, TYPE_SEGMENT, TYPE_SEGMENT_START, TYPE_LINEAR, TYPE_LINEAR_START };

#define HEADER_BYTES 4u

static int hex_value(uint8_t c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

static void answer(const qv_loader *loader, uint8_t byte)
{
    loader->link->send(loader->link->context, byte);
}

static void start_line(qv_loader *loader)
{
    loader->in_line = 0;
    loader->piece_length = 0;
    loader->state = AT_START;
    loader->half = 0;
    loader->sum = 0;
    loader->bytes = 0;
}

/* Only the fields before `header` are touched before the size is known to
 * match: they sit in the same place whatever QV_LOADER_MAX_DATA is. */
int qv_loader_init_sized(qv_loader *loader, const qv_link *link, qv_store_fn store, void *context,
                         unsigned long size)
{
    loader->built_alike = size == sizeof(qv_loader);
    loader->link = link;
    loader->store = store;
    loader->context = context;
    loader->end = NULL;
    loader->base = 0;
    loader->segmented = 0;
    loader->ended = 0;
    loader->refused = 0;
    loader->piece_size = QV_LOADER_PIECE_SIZE;
    start_line(loader);
    return loader->built_alike ? QV_LOADER_BUSY : QV_LOADER_MISBUILT;
}

static void take_record_byte(qv_loader *loader, uint8_t value)
{
    const uint16_t at = loader->bytes;
    if (at < HEADER_BYTES) {
        loader->header[at] = value;
#if QV_LOADER_MAX_DATA < 255u
        if (at == 0 && value > QV_LOADER_MAX_DATA) {
            loader->state = BAD_LINE; /* no room for its data */
        }
#endif
    } else if (at - HEADER_BYTES <= loader->header[0]) {
        loader->data[at - HEADER_BYTES] = value;
    } else {
        loader->state = BAD_LINE; /* more bytes than the count says */
    }
    loader->sum = (uint8_t)(loader->sum + value);
    loader->bytes = (uint16_t)(at + 1u);
}

/* One character of the line's text, its LF aside. */
static void take_text(qv_loader *loader, uint8_t c)
{
    int digit;
    switch (loader->state) {
    case AT_START:
        loader->state = c == ':' ? IN_DIGITS : NOT_A_RECORD;
        return;
    case IN_DIGITS:
        if (c == '\r') {
            loader->state = loader->half != 0 ? BAD_LINE : AFTER_CR;
            return;
        }
        digit = hex_value(c);
        if (digit < 0) {
            loader->state = BAD_LINE;
        } else if (loader->half == 0) {
            loader->half = (uint8_t)(0x10u | (unsigned)digit);
        } else {
            take_record_byte(loader, (uint8_t)(((loader->half & 0x0Fu) << 4) | (unsigned)digit));
            loader->half = 0;
        }
        return;
    case NOT_A_RECORD:
        return;
    default: /* anything after CR but LF, or more of a bad line */
        loader->state = BAD_LINE;
        return;
    }
}

/* Segment addressing wraps offsets within 64 KiB, so a record may fall in
 * two places: the part up to the wrap, then the rest from the segment's start. */
static int store_data(qv_loader *loader, uint16_t offset, uint16_t count)
{
    const uint8_t *bytes = loader->data;
    while (count > 0) {
        uint16_t part = count;
        if (loader->segmented && offset != 0 && count > (uint16_t)(0u - offset)) {
            part = (uint16_t)(0u - offset);
        }
        if (loader->store(loader->context, loader->base + offset, bytes, part) != 0) {
            return 1;
        }
        bytes += part;
        count = (uint16_t)(count - part);
        offset = (uint16_t)(offset + part);
    }
    return 0;
}

static int data_size_fits(uint8_t type, uint8_t count)
{
    switch (type) {
    case TYPE_DATA:
        return 1;
    case TYPE_END:
        return count == 0;
    case TYPE_SEGMENT:
    case TYPE_LINEAR:
        return count == 2;
    case TYPE_SEGMENT_START:
    case TYPE_LINEAR_START:
        return count == 4;
    default:
        return 0;
    }
}

/* Checks the whole record and, only when it is right, acts on it. */
static int apply_line(qv_loader *loader)
{
    const uint8_t count = loader->header[0];
    const uint8_t type = loader->header[3];
    const uint16_t offset = (uint16_t)((loader->header[1] << 8) | loader->header[2]);
    const uint16_t high = (uint16_t)((loader->data[0] << 8) | loader->data[1]);

    if (loader->state == AT_START || loader->state == NOT_A_RECORD) {
        return QV_LOADER_NOT_RECORD;
    }
    if ((loader->state != IN_DIGITS && loader->state != AFTER_CR) || loader->half != 0 ||
        loader->bytes != HEADER_BYTES + count + 1u || loader->sum != 0 || !data_size_fits(type, count)) {
        return QV_LOADER_BAD_RECORD;
    }
    switch (type) {
    case TYPE_DATA:
        return store_data(loader, offset, count) == 0 ? QV_LOADER_RECORD : QV_LOADER_REFUSED;
    case TYPE_END:
        /* a line of the upload lost: what was written is no whole program */
        if (loader->refused || (loader->end != NULL && loader->end(loader->context) != 0)) {
            return QV_LOADER_REFUSED;
        }
        loader->ended = 1;
        return QV_LOADER_END;
    case TYPE_SEGMENT:
        loader->base = (uint32_t)high << 4;
        loader->segmented = 1;
        return QV_LOADER_RECORD;
    case TYPE_LINEAR:
        loader->base = (uint32_t)high << 16;
        loader->segmented = 0;
        return QV_LOADER_RECORD;
    default: /* start addresses: the firmware knows where its program starts */
        return QV_LOADER_RECORD;
    }
}

static int taken(int result)
{
    return result == QV_LOADER_RECORD || result == QV_LOADER_END;
}

static int end_line(qv_loader *loader)
{
    const int result = apply_line(loader);
    const int took = taken(result);
    if (!took && result != QV_LOADER_NOT_RECORD) {
        loader->refused = 1;
    }
    if (loader->piece_length > 0) {
        answer(loader, took ? '.' : 'E');
    }
    start_line(loader);
    return result;
}

void qv_loader_on_end(qv_loader *loader, qv_end_fn end)
{
    loader->end = end;
}

int qv_loader_take(qv_loader *loader, uint8_t byte)
{
    if (!loader->built_alike) {
        return QV_LOADER_MISBUILT;
    }
    loader->in_line = 1;
    loader->piece_length++;
    if (byte == '\n') {
        return end_line(loader);
    }
    take_text(loader, byte);
    if (loader->piece_length >= loader->piece_size) {
        loader->piece_length = 0;
        answer(loader, loader->state == BAD_LINE || loader->state == NOT_A_RECORD ? 'E' : '.');
        return QV_LOADER_PIECE;
    }
    return QV_LOADER_BUSY;
}

int qv_loader_quiet(qv_loader *loader)
{
    if (!loader->built_alike) {
        return QV_LOADER_MISBUILT;
    }
    return loader->in_line ? end_line(loader) : QV_LOADER_BUSY;
}

int qv_loader_run(qv_loader *loader, uint16_t gap_ms, uint16_t first_ms, uint16_t idle_ms)
{
    const qv_link *link = loader->link;
    const uint16_t step = gap_ms > 0 ? gap_ms : 1u;
    uint16_t left = first_ms; /* of the silence that ends the upload */
    int any = 0;
    if (!loader->built_alike) {
        return QV_UPLOAD_MISBUILT;
    }
    while (!loader->ended) {
        const int byte = link->receive(link->context, step);
        if (byte != QV_NO_BYTE) {
            qv_loader_take(loader, (uint8_t)byte);
            any = 1;
            left = idle_ms;
        } else if (loader->in_line) {
            qv_loader_quiet(loader);
        } else if (left <= step) {
            return any ? QV_UPLOAD_STOPPED : QV_UPLOAD_NONE;
        } else {
            left = (uint16_t)(left - step);
        }
    }
    return QV_UPLOAD_ENDED;
}

int qv_loader_in_line(const qv_loader *loader)
{
    return loader->in_line;
}

int qv_loader_ended(const qv_loader *loader)
{
    return loader->ended;
}
