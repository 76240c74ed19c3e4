/* A firmware translation unit built with less data room than the kit: the
 * loader must notice, and never write past the struct this unit allocated. */
#define QV_LOADER_MAX_DATA 16u
#include "small_loader.h"

#include "qv_loader.h"

#include <string.h>

#define CANARY 0xA5u

static struct {
    qv_loader loader;
    unsigned char after[512];
} guarded;

int small_loader_init(const qv_link *link, qv_store_fn store, void *context)
{
    memset(guarded.after, CANARY, sizeof guarded.after);
    return qv_loader_init(&guarded.loader, link, store, context);
}

int small_loader_take(uint8_t byte)
{
    return qv_loader_take(&guarded.loader, byte);
}

int small_loader_untouched_after(void)
{
    size_t i;
    for (i = 0; i < sizeof guarded.after; ++i) {
        if (guarded.after[i] != CANARY) {
            return 0;
        }
    }
    return 1;
}
