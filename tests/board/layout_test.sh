#!/usr/bin/env bash
# The Cortex-M0 example's linker script, linked with the host's own GNU ld
# (the script names no architecture): the reset handler copies .data word by
# word from flash, so its load address must be word-aligned whatever size
# .text has. Three bytes of code and one word of data show it.
set -euo pipefail
layout=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat >odd.s <<'ASM'
    .section .vectors, "a"
    .byte 1
    .text
    .globl reset_handler
reset_handler:
    .byte 2, 3
    .data
    .p2align 2
    .long 0x12345678
    .bss
    .p2align 2
    .zero 4
ASM
as odd.s -o odd.o
ld -T "$layout" odd.o -o odd.elf

failed=0
for symbol in __data_load__ __data_start__ __data_end__ __bss_start__ __bss_end__; do
  address=$(nm odd.elf | awk -v name="$symbol" '$3 == name { print $1 }')
  [ -n "$address" ] || { echo "layout: $symbol is not defined" >&2; failed=1; continue; }
  if [ $((16#$address % 4)) -ne 0 ]; then
    echo "layout: $symbol is at 0x$address, not on a word boundary" >&2
    failed=1
  fi
done
exit $failed
