#ifndef QV_PAGES_H
#define QV_PAGES_H
/*
 * Flash written a page at a time under the HEX loader: a store function that
 * gathers the records' bytes into pages, for a bootloader that writes its own
 * flash (the AVR's SPM, a Cortex-M's flash controller).
 *
 * Records come in any order and of any length; one may cross a page
 * boundary. A page is begun with what flash holds there, so the bytes that
 * the upload doesn't give keep their value, and it is written as soon as
 * every byte of it has come (or when a record for another page comes first),
 * then read back (a byte that two records give counts twice, so such a page
 * may be written early and begun again: never late); a page that doesn't read back as written refuses the
 * record that completed it, so the host sees "E" on that line.
 *
 * The first page (address 0, where the reset and interrupt vectors of the
 * application live) is written last: at the first byte of an upload it is
 * saved and erased, and it is written back, with what the upload gave it,
 * only at the end-of-file record, after every other page. An upload that
 * stops half-way leaves it erased, so the bootloader can tell that no whole
 * application is there and stays in charge.
 *
 * Addresses from flash->limit up (a bootloader's own section) are refused.
 *
 *     static qv_pages pages;
 *     static const qv_flash flash = {read_page, write_page, NULL, 0x7800};
 *     qv_pages_init(&pages, &flash);
 *     qv_loader_init(&loader, link, qv_pages_store, &pages);
 *     qv_loader_on_end(&loader, qv_pages_finish);
 *     if (qv_loader_run(&loader, 200, 1000, 2000) == QV_UPLOAD_ENDED) {
 *         // every page written and read back: start the application
 *     }
 *
 * Build every file with the same QV_PAGE_SIZE (the flash's page, in bytes).
 */

#include "qv_board.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The ATmega328P's page (SPM_PAGESIZE); 64 for an ATmega168, 256 for a 1284. */
#ifndef QV_PAGE_SIZE
#define QV_PAGE_SIZE 128u
#endif

typedef struct qv_flash {
    /* Copies the page at `address` (a multiple of QV_PAGE_SIZE) into `page`. */
    void (*read)(void *context, uint32_t address, uint8_t *page);
    /* Erases the page at `address`, writes `page` there and reads it back:
     * 0 when flash now holds `page`, anything else when it doesn't. With
     * `page` NULL it only erases (the page then reads back as 0xFF). */
    int (*write)(void *context, uint32_t address, const uint8_t *page);
    void *context; /* handed to both unchanged */
    uint32_t limit; /* the first address not to write (the boot section's start) */
} qv_flash;

typedef struct qv_pages {
    /* All of it private to the kit; the firmware only allocates it. */
    const qv_flash *flash;
    uint32_t address;       /* of the page held in `page`, 0 when none is */
    uint16_t given;         /* bytes the upload gave to `page` */
    uint8_t begun;          /* the first page is saved in `first` and erased */
    uint8_t page[QV_PAGE_SIZE];
    uint8_t first[QV_PAGE_SIZE];
} qv_pages;

/* A new upload: nothing held, flash untouched until the first byte comes. */
void qv_pages_init(qv_pages *pages, const qv_flash *flash);

/* The loader's store function (a qv_store_fn; its context is the qv_pages).
 * Returns 0 when the bytes are taken (and any page they completed written
 * and read back), 1 when they fall at or above the limit (nothing taken),
 * 2 when a page failed to write or read back. */
int qv_pages_store(void *pages, uint32_t address, const uint8_t *bytes, uint16_t count);

/* The loader's end hook (a qv_end_fn; its context is the qv_pages): writes
 * the page still held, then the first page. 0 when all is written and read
 * back; then the next upload begins anew. */
int qv_pages_finish(void *pages);

#ifdef __cplusplus
}
#endif

#endif
