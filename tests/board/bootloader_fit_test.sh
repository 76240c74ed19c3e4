#!/usr/bin/env bash
# The bootloader's link as the build makes it fails when the bootloader
# outgrows its 2 KiB: linked as it is, it links; with 300 bytes more of
# program memory kept, the link must fail, saying the flash overflowed.
# Usage: bootloader_fit_test.sh AVR_GCC FLAGS... -- SOURCES...
set -euo pipefail
gcc=$1
shift
flags=()
while [ "$1" != "--" ]; do flags+=("$1"); shift; done
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/pad.c" <<'C'
#include <avr/pgmspace.h>
const char pad[300] __attribute__((used)) PROGMEM = {1};
C
"$gcc" "${flags[@]}" -o "$work/fits.elf" "$@"
if "$gcc" "${flags[@]}" -Wl,-u,pad -o "$work/outgrown.elf" "$@" "$work/pad.c" 2>"$work/errors"; then
  echo "bootloader_fit: 300 bytes past the boot section linked with status 0" >&2
  exit 1
fi
grep -q "region \`text' overflowed" "$work/errors" || { cat "$work/errors" >&2; exit 1; }
