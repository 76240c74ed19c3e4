/*
 * A HEX loader that keeps the file it is sent in RAM (the addresses 0x0000
 * to 0x03FF of the file), for trying quorvel's upload and terminal on a
 * board, or an emulated one, without writing flash. After the upload (its
 * end-of-file record, or the host falling silent before one) it shows
 * the image: "image 0xLLLL-0xHHHH:" (the lowest address loaded and the one
 * after the highest), the bytes in hex, 32 a line, and "end of image".
 * Then it echoes every key, except Ctrl-B, which sends 100 numbered lines.
 */
#include "board_line.h"
#include "qv_loader.h"

#define IMAGE_SIZE 1024u
#define QUIET_MS 200u
#define WAIT_MS 10000u  /* for an upload to begin; asked again until one does */
#define IDLE_MS 2000u   /* after a line's answer: the host has stopped sending */
#define BYTES_PER_LINE 32u
#define BURST_LINES 100u
#define CTRL_B 0x02

static uint8_t image[IMAGE_SIZE];
static uint16_t image_low = IMAGE_SIZE;
static uint16_t image_high = 0;
static const qv_link *line;

static int store(void *context, uint32_t address, const uint8_t *bytes, uint16_t count)
{
    uint16_t i;
    (void)context;
    if (address >= IMAGE_SIZE || count > IMAGE_SIZE - address) {
        return 1;
    }
    for (i = 0; i < count; ++i) {
        image[address + i] = bytes[i];
    }
    if (address < image_low) {
        image_low = (uint16_t)address;
    }
    if (address + count > image_high) {
        image_high = (uint16_t)(address + count);
    }
    return 0;
}

static void say(const char *text)
{
    while (*text != '\0') {
        line->send(line->context, (uint8_t)*text++);
    }
}

static void say_hex(uint16_t value, uint8_t digits)
{
    static const char hex[] = "0123456789ABCDEF";
    while (digits-- > 0) {
        line->send(line->context, (uint8_t)hex[(value >> (4u * digits)) & 0xFu]);
    }
}

static void show_image(void)
{
    uint16_t at;
    say("\r\nimage 0x");
    say_hex(image_low, 4);
    say("-0x");
    say_hex(image_high, 4);
    say(":");
    for (at = image_low; at < image_high; ++at) {
        if ((at - image_low) % BYTES_PER_LINE == 0) {
            say("\r\n");
        }
        say_hex(image[at], 2);
    }
    say("\r\nend of image\r\n");
}

static void burst(void)
{
    uint8_t number;
    for (number = 1; number <= BURST_LINES; ++number) {
        say("burst line 0x");
        say_hex(number, 2);
        say(" of a hundred\r\n");
    }
}

int main(void)
{
    static qv_loader loader;
    line = board_line_start();
    qv_loader_init(&loader, line, store, 0);
    while (qv_loader_run(&loader, QUIET_MS, WAIT_MS, IDLE_MS) == QV_UPLOAD_NONE) {
    }
    show_image();
    for (;;) {
        const int key = line->receive(line->context, QUIET_MS);
        if (key == CTRL_B) {
            burst();
        } else if (key != QV_NO_BYTE) {
            line->send(line->context, (uint8_t)key);
        }
    }
}
