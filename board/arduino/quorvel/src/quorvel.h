#ifndef QUORVEL_H
#define QUORVEL_H
/*
 * The quorvel board kit as an Arduino library: the kit's parts (qv_files.h,
 * qv_loader.h, qv_frames.h, qv_pages.h, each explained in its header) and
 * the line they take, made from an Arduino Stream such as Serial.
 *
 *     static qv_files files;
 *     void setup() {
 *         Serial.begin(115200);
 *         qv_files_init(&files, quorvel_link(Serial), 2000);
 *         uint8_t n;
 *         if (qv_file_open_read(&files, "cfg.txt", &n) == QV_OK) { ... }
 *     }
 *
 * While a file request waits for the host's reply, the sketch must send
 * nothing else on that Stream (no Serial.print in between).
 */

#include <Arduino.h>

#include "qv_board.h"
#include "qv_files.h"
#include "qv_frames.h"
#include "qv_loader.h"
#include "qv_pages.h"
#include "qv_protocol.h"

/* The kit's line over `stream`: send writes a byte, receive waits up to its
 * timeout (millis()) for one. One link per Stream; the Stream is not begun
 * here (call Serial.begin first). */
const qv_link *quorvel_link(Stream &stream);

#endif
