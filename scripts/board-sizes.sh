#!/usr/bin/env bash
# Cross-compiles the board kit and its example firmware for a small MCU and
# prints what each part costs there.
#
#   scripts/board-sizes.sh avr         ATmega328P, avr-gcc + avr-libc
#   scripts/board-sizes.sh cortex-m0   Cortex-M0, arm-none-eabi-gcc, no C library
#
# For each part of the kit: its code (flash: text + data of its object), the
# state a firmware allocates for it (the size of its struct), and its
# stack (-fstack-usage). For the example: the whole linked
# firmware's flash and static RAM. Fails when anything does not build
# warning-free.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-avr}

case "$target" in
avr)
  cc=avr-gcc
  size=avr-size
  nm=avr-nm
  flags=(-mmcu=atmega328p -Os -std=c99 -Wall -Wextra -Werror)
  link_flags=()
  glue=("$root/board/examples/logger_main.c" "$root/board/examples/avr/uart.c")
  title="ATmega328P (8-bit AVR, $(avr-gcc -dumpversion), -mmcu=atmega328p -Os -std=c99)"
  ;;
cortex-m0)
  cc=arm-none-eabi-gcc
  size=arm-none-eabi-size
  nm=arm-none-eabi-nm
  flags=(-mcpu=cortex-m0 -mthumb -Os -std=c99 -ffreestanding -Wall -Wextra -Werror)
  link_flags=(-nostdlib -T "$root/board/examples/cortex-m0/layout.ld" -lgcc)
  glue=("$root/board/examples/logger_main.c" "$root/board/examples/cortex-m0/startup.c"
        "$root/board/examples/cortex-m0/rp2040_uart.c")
  title="Cortex-M0 ($(arm-none-eabi-gcc -dumpversion), -mcpu=cortex-m0 -mthumb -Os -std=c99 -ffreestanding, no C library)"
  ;;
*)
  echo "usage: $0 avr|cortex-m0" >&2
  exit 2
  ;;
esac
command -v "$cc" >/dev/null || { echo "board-sizes: $cc is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Flash bytes of an object or program: text + data.
flash_of() { "$size" "$1" | awk 'NR == 2 { print $1 + $2 }'; }
# Static RAM of a program: data + bss.
ram_of() { "$size" "$1" | awk 'NR == 2 { print $2 + $3 }'; }
# Stack a part can take at most: all of its functions' frames at once
# (-fstack-usage; the kit has no recursion), the callbacks' aside.
stack_of() { awk -F'\t' '{ sum += $2 } END { print sum + 0 }' "$1"; }

# The struct each part keeps its state in, measured as the target lays it out.
cat >probe.c <<'PROBE'
#include "qv_files.h"
#include "qv_frames.h"
#include "qv_loader.h"
#include "qv_pages.h"
qv_files files_state;
qv_loader loader_state;
qv_frame frame_state;
qv_pages pages_state;
PROBE
"$cc" "${flags[@]}" -fno-common -I "$root/board" -c probe.c -o probe.o
state_of() { echo $((16#$("$nm" -S probe.o | awk -v name="$1" '$4 == name { print $2 }'))); }

echo "Board kit on $title"
printf '%-34s %8s %12s %14s\n' part "code (B)" "state (B)" "stack (B) <="
for part in files loader frames pages; do
  "$cc" "${flags[@]}" -fstack-usage -I "$root/board" -c "$root/board/qv_$part.c" -o "qv_$part.o"
done
printf '%-34s %8s %12s %14s\n' "qv_files.c (file service client)" "$(flash_of qv_files.o)" "$(state_of files_state)" "$(stack_of qv_files.su)"
printf '%-34s %8s %12s %14s\n' "qv_loader.c (HEX loader)" "$(flash_of qv_loader.o)" "$(state_of loader_state)" "$(stack_of qv_loader.su)"
printf '%-34s %8s %12s %14s\n' "qv_frames.c (block frames)" "$(flash_of qv_frames.o)" "$(state_of frame_state)" "$(stack_of qv_frames.su)"
printf '%-34s %8s %12s %14s\n' "qv_pages.c (flash pages)" "$(flash_of qv_pages.o)" "$(state_of pages_state)" "$(stack_of qv_pages.su)"

# The kit asks nothing of a C library: its objects name no outside symbol
# but the compiler's own helpers (__...).
for part in files loader frames pages; do
  outside=$("$nm" -u "qv_$part.o" | awk '{ print $NF }' | grep -v '^__' || true)
  [ -z "$outside" ] || { echo "board-sizes: qv_$part.o needs $(echo $outside) from outside the kit" >&2; exit 1; }
done
echo "Outside symbols the kit's objects need: none (compiler helpers aside)"

# The example: the logger over the file client, with the MCU's own start-up.
"$cc" "${flags[@]}" -fstack-usage -I "$root/board" -I "$root/board/examples" -c "$root/board/examples/logger.c" -o logger.o
glue_objects=()
for source in "${glue[@]}"; do
  object=glue_$(basename "$source" .c).o
  "$cc" "${flags[@]}" -I "$root/board" -I "$root/board/examples" -c "$source" -o "$object"
  glue_objects+=("$object")
done
"$cc" "${flags[@]}" -o logger.elf "${glue_objects[@]}" logger.o qv_files.o "${link_flags[@]}"
printf '%-34s %8s %12s %14s\n' "examples/logger.c" "$(flash_of logger.o)" "-" "$(stack_of logger.su)"
echo "Example firmware linked (logger + file client + UART + start-up): $(flash_of logger.elf) B flash, $(ram_of logger.elf) B static RAM (stack besides)"

# The bootloader, linked into the ATmega328P's 2 KiB boot section as
# tests/board builds it (the link fails when it does not fit).
if [ "$target" = avr ]; then
  "$cc" "${flags[@]}" -flto -ffunction-sections -fdata-sections -mrelax -nostartfiles -fno-gcse \
    -fno-split-wide-types -fno-tree-pre -Wl,--gc-sections -Wl,--section-start=.text=0x7800 \
    -Wl,--defsym=__TEXT_REGION_LENGTH__=0x8000 \
    -I "$root/board" -I "$root/board/examples" -o bootloader.elf "$root/board/examples/avr/bootloader.c" \
    "$root/board/examples/avr/uart.c" "$root/board/qv_loader.c" "$root/board/qv_pages.c"
  echo "Bootloader linked at 0x7800 (loader + pages + UART): $(flash_of bootloader.elf) B of the boot section's 2048 B flash, $(ram_of bootloader.elf) B static RAM (stack besides)"
fi
