#!/usr/bin/env bash
# Makes demo.hex, the image that ./run.sh uploads to the simulated board:
# a few lines of text as a raw binary, turned into Intel HEX by objcopy.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  printf 'boardsim demo image\n'
  for i in 1 2 3 4 5 6 7 8; do printf 'line %d of the demo image, loaded by quorvel\n' "$i"; done
} >"$work/demo.bin"
objcopy -I binary -O ihex "$work/demo.bin" demo.hex
