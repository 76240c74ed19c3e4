#ifndef SMALL_LOADER_H
#define SMALL_LOADER_H
/* A loader in a unit built with QV_LOADER_MAX_DATA 16, the kit without. */

#include "qv_board.h"

#ifdef __cplusplus
extern "C" {
#endif

int small_loader_init(const qv_link *link, qv_store_fn store, void *context);
int small_loader_take(uint8_t byte);
/* Nonzero while nothing past the unit's struct has been written. */
int small_loader_untouched_after(void);

#ifdef __cplusplus
}
#endif

#endif
