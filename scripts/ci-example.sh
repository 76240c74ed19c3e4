#!/usr/bin/env bash
# The README's "Testing firmware in CI" example, run as written there: the
# kit's logger built for the ATmega328P, flashed with -u through the
# bootloader on the emulated board, then checked by a session script.
# Usage: scripts/ci-example.sh [BUILD_DIR]   (from the source tree; default build)
# Prints what it took; fails with the step's exit status.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
kit=$PWD/board
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-ci.XXXXXX")
board_pid=
finish() {
  [ -z "$board_pid" ] || kill "$board_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
started=$(date +%s%N)
cd "$work"

# The firmware: the kit's logger example, linked at 0 as any application.
avr-gcc -mmcu=atmega328p -DF_CPU=16000000UL -Os -std=c99 -I "$kit" -I "$kit/examples" -o logger.elf \
  "$kit/examples/logger_main.c" "$kit/examples/avr/uart.c" "$kit/examples/logger.c" "$kit/qv_files.c"
avr-objcopy -O ihex logger.elf logger.hex
# The bootloader, as burnt once on a real board.
avr-gcc -mmcu=atmega328p -DF_CPU=16000000UL -Os -std=c99 -I "$kit" -I "$kit/examples" \
  -flto -ffunction-sections -fdata-sections -mrelax -nostartfiles -fno-gcse -fno-split-wide-types \
  -fno-tree-pre -Wl,--gc-sections -Wl,--section-start=.text=0x7800 -o bootloader.elf \
  "$kit/examples/avr/bootloader.c" "$kit/examples/avr/uart.c" "$kit/qv_loader.c" "$kit/qv_pages.c"

# The emulated board, the bootloader in its boot section; its port is its first line.
"$build/tools/avrboard/quorvel-avrboard" --modem-record modem.record --boot-section 2048 bootloader.elf \
  >board.out 2>board.err &
board_pid=$!
for _ in $(seq 50); do [ -s board.out ] && break; sleep 0.1; done
port=$(head -n 1 board.out)
# quorvel's DTR reaches the emulated board through the modem recorder.
export LD_PRELOAD=$build/tools/ptyboard/libmodem_recorder.so MODEM_RECORD=$work/modem.record

# Flash it: 0 when every line was taken.
"$build/linux/quorvel" "$port" b=115200 logger.hex -u >flash.log
# Check it: the logger opens log.txt on this host, asks for lines, logs one.
cat >check.qvs <<'END'
expect "type lines for log.txt" within 5
send "hello from CI\r"
expect "hello from CI\r\n"
# it writes the line to log.txt through quorvel before it reads a key again
sleep 500
send \r
expect "lines logged: 1" within 3
END
"$build/linux/quorvel" "$port" b=115200 --script check.qvs >session.log
[ "$(cat log.txt)" = "hello from CI" ]

echo "firmware CI example: built, flashed and checked in $(( ($(date +%s%N) - started) / 1000000 )) ms"
