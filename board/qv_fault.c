#include "qv_fault.h"

#ifndef QV_BUILD_ID
#define QV_BUILD_ID ""
#endif

/* Not static and used: the linker keeps it where the host finds it by name. */
const char qv_build_id[] = QV_BUILD_ID;

static const qv_link *fault_line;

void qv_fault_use_line(const qv_link *link)
{
    fault_line = link;
}

const qv_link *qv_fault_line(void)
{
    return fault_line;
}

static void send_text(const qv_link *link, const char *text)
{
    while (*text != '\0') {
        link->send(link->context, (uint8_t)*text++);
    }
}

static void send_hex_word(const qv_link *link, uint32_t value)
{
    static const char digits[] = "0123456789abcdef";
    int shift;
    send_text(link, "0x");
    for (shift = 28; shift >= 0; shift -= 4) {
        link->send(link->context, (uint8_t)digits[(value >> shift) & 0xFu]);
    }
}

void qv_report_fault(const qv_link *link, const char *what, const qv_fault_word *words, uint8_t count)
{
    uint8_t i;
    send_text(link, "\r\nqv fault: ");
    send_text(link, what);
    for (i = 0; i < count; ++i) {
        link->send(link->context, ' ');
        send_text(link, words[i].label);
        link->send(link->context, '=');
        send_hex_word(link, words[i].value);
    }
    send_text(link, "\r\n");
}

void qv_say_build_id(const qv_link *link)
{
    if (qv_build_id[0] == '\0') {
        return;
    }
    send_text(link, "qv build-id: ");
    send_text(link, qv_build_id);
    send_text(link, "\r\n");
}
