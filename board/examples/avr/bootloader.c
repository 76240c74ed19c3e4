/*
 * A serial bootloader for the ATmega328P (Arduino Uno class, 16 MHz,
 * 115200 baud on USART0), built on the kit's HEX loader: flash it once with
 * an ISP programmer into the 2 KiB boot section (0x7800), with the fuses set
 * to reset into it, and from then on `quorvel -u` flashes applications.
 *
 * At every reset it waits WAIT_MS for an upload; when none comes and an
 * application is in flash, it starts it. An upload writes flash a page at a
 * time (qv_pages.h): each page read back, the boot section refused with "E",
 * the application's first page written last, and the end-of-file record
 * answered only once everything is written; then the application starts.
 * An upload that stops before its end-of-file record, or that had a record
 * answered "E" (its end-of-file record is then answered "E" too), leaves no
 * application to start, so the bootloader goes on waiting for one.
 *
 *   avr-gcc -mmcu=atmega328p -DF_CPU=16000000UL -Os -std=c99 -I board -I board/examples \
 *     -flto -ffunction-sections -fdata-sections -mrelax -nostartfiles -fno-gcse -fno-split-wide-types \
 *     -fno-tree-pre \
 *     -Wl,--gc-sections -Wl,--section-start=.text=0x7800 -Wl,--defsym=__TEXT_REGION_LENGTH__=0x8000 \
 *     -o bootloader.elf \
 *     board/examples/avr/bootloader.c board/examples/avr/uart.c board/qv_loader.c board/qv_pages.c
 */
#ifndef F_CPU
#define F_CPU 16000000UL
#endif

#include "board_line.h"
#include "qv_loader.h"
#include "qv_pages.h"

#include <avr/boot.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <avr/wdt.h>
#include <util/delay.h>

#define BOOT_SECTION 0x7800u
#define QUIET_MS 200u  /* a line quiet this long is whole */
#define WAIT_MS 1000u  /* after a reset, for an upload to begin (quorvel sends after 500 ms) */
#define IDLE_MS 2000u  /* after a line's answer: the host has stopped sending */

#if QV_PAGE_SIZE != SPM_PAGESIZE
#error "build the kit with QV_PAGE_SIZE equal to this chip's SPM_PAGESIZE"
#endif

static void read_page(void *context, uint32_t address, uint8_t *page)
{
    uint16_t at = (uint16_t)address;
    uint8_t i;
    (void)context;
    for (i = 0; i < SPM_PAGESIZE; ++i) {
        page[i] = pgm_read_byte(at + i);
    }
}

/* page NULL: erase only. */
static int write_page(void *context, uint32_t address, const uint8_t *page)
{
    const uint16_t at = (uint16_t)address;
    uint8_t i;
    (void)context;
    boot_page_erase(at);
    boot_spm_busy_wait();
    if (page != 0) {
        for (i = 0; i < SPM_PAGESIZE; i += 2) {
            boot_page_fill(at + i, (uint16_t)(page[i] | (page[i + 1] << 8)));
        }
        boot_page_write(at);
        boot_spm_busy_wait();
    }
    boot_rww_enable(); /* the application section readable again */
    for (i = 0; i < SPM_PAGESIZE; ++i) {
        if (pgm_read_byte(at + i) != (page != 0 ? page[i] : 0xFF)) {
            return 1;
        }
    }
    return 0;
}

/* An erased first page means no application, or one whose upload stopped. */
static int application_present(void)
{
    return pgm_read_word(0) != 0xFFFF;
}

/* Once the last answer is out, the application's reset vector. USART0 stays
 * as the bootloader set it up (115200 baud, 8N1, on): the application sets it
 * up its own way. */
static void start_application(void)
{
    _delay_ms(2);
    __asm__ __volatile__("jmp 0");
}

/* Built with -nostartfiles: no vector table (the bootloader takes no
 * interrupts) and no C start-up files; the boot section begins with these,
 * avr-libc's copy of .data and clearing of .bss falling between them. */
__attribute__((naked, used, section(".init2"))) static void set_registers(void)
{
    __asm__ __volatile__("clr __zero_reg__\n\tout __SREG__, __zero_reg__\n\t"
                         "ldi r28, lo8(%0)\n\tldi r29, hi8(%0)\n\t"
                         "out __SP_H__, r29\n\tout __SP_L__, r28" ::"i"(RAMEND));
}

__attribute__((naked, used, section(".init9"))) static void enter_main(void)
{
    __asm__ __volatile__("jmp main");
}

__attribute__((used, externally_visible)) int main(void)
{
    static const qv_flash flash = {read_page, write_page, 0, BOOT_SECTION};
    static qv_pages pages;
    static qv_loader loader;
    const qv_link *line;
    /* A watchdog reset leaves the watchdog on, at its shortest timeout: it
     * would cut every wait short and never let the application start. */
    MCUSR = 0;
    wdt_disable();
    line = board_line_start();
    for (;;) {
        int end;
        qv_pages_init(&pages, &flash);
        qv_loader_init(&loader, line, qv_pages_store, &pages);
        qv_loader_on_end(&loader, qv_pages_finish);
        end = qv_loader_run(&loader, QUIET_MS, WAIT_MS, IDLE_MS);
        if (end == QV_UPLOAD_ENDED || (end == QV_UPLOAD_NONE && application_present())) {
            start_application();
        }
    }
}
