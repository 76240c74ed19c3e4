#include "qv_pages.h"

#include <stddef.h>

#define PAGE_MASK ((uint32_t)QV_PAGE_SIZE - 1u)

/* The held page's address is 0 when none is held: the first page is never
 * held there, it has a buffer of its own. */
void qv_pages_init(qv_pages *pages, const qv_flash *flash)
{
    pages->flash = flash;
    pages->address = 0;
    pages->begun = 0;
}

static int write_held(qv_pages *pages)
{
    const uint32_t address = pages->address;
    pages->address = 0;
    pages->given = 0;
    return address != 0 && pages->flash->write(pages->flash->context, address, pages->page) != 0;
}

/* The first page is kept aside and erased, to be written back last. */
static int begin_upload(qv_pages *pages)
{
    const qv_flash *flash = pages->flash;
    flash->read(flash->context, 0, pages->first);
    pages->begun = 1;
    return flash->write(flash->context, 0, NULL) != 0;
}

/* The page of `page_address` in `page`, begun with what flash holds there. */
static int open_page(qv_pages *pages, uint32_t page_address)
{
    if (write_held(pages)) {
        return 1;
    }
    pages->flash->read(pages->flash->context, page_address, pages->page);
    pages->address = page_address;
    return 0;
}

/* A byte given twice counts twice: its page is then written early and begun
 * again from flash, never late. */
int qv_pages_store(void *context, uint32_t address, const uint8_t *bytes, uint16_t count)
{
    qv_pages *pages = (qv_pages *)context;
    const uint32_t limit = pages->flash->limit;
    if (address >= limit || count > limit - address) {
        return 1;
    }
    if (!pages->begun && begin_upload(pages)) {
        return 2;
    }
    for (; count > 0; --count, ++address) {
        const uint32_t page_address = address & ~PAGE_MASK;
        uint8_t *page = pages->first;
        if (page_address != 0) {
            if (page_address != pages->address && open_page(pages, page_address)) {
                return 2;
            }
            page = pages->page;
            ++pages->given;
        }
        page[(uint16_t)address & PAGE_MASK] = *bytes++;
        if (pages->given >= QV_PAGE_SIZE && write_held(pages)) {
            return 2;
        }
    }
    return 0;
}

int qv_pages_finish(void *context)
{
    qv_pages *pages = (qv_pages *)context;
    if (write_held(pages)) {
        return 2;
    }
    if (pages->begun && pages->flash->write(pages->flash->context, 0, pages->first) != 0) {
        return 2;
    }
    pages->begun = 0;
    return 0;
}
