#ifndef LOGGER_H
#define LOGGER_H
/*
 * Example firmware over the board kit: a board that keeps a log on the host.
 *
 * At start it reads its configuration from the host file logger.cfg:
 *     prefix=<text put before each logged line>
 *     lines=<how many lines to log, 1 to 255>
 * (missing file or keys: no prefix, 3 lines). Then it opens log.txt on the
 * host and writes each line typed at quorvel's terminal into it, after the
 * prefix, until it has logged that many lines or gets an empty line (or
 * no key for a minute); then it closes log.txt, says how many lines it
 * logged, and returns.
 *
 * The firmware supplies the line (a qv_link over its UART) and calls
 * logger_run from its main().
 */

#include "qv_board.h"

#ifdef __cplusplus
extern "C" {
#endif

void logger_run(const qv_link *link);

#ifdef __cplusplus
}
#endif

#endif
