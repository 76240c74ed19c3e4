#!/usr/bin/env bash
# The Arduino board entry for the ATmega328P with the kit's bootloader: a
# sketch of 29 800 bytes of table fits an Uno's 32 256 but not the 30 720
# that the 2 KiB bootloader leaves, and arduino-builder says so.
# Usage: arduino_board_test.sh ARDUINO_BUILDER ARDUINO_HARDWARE QUORVEL_HARDWARE
set -euo pipefail
builder=$1 arduino=$2 quorvel=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Big" "$work/uno" "$work/quorvel"
cat >"$work/Big/Big.ino" <<'INO'
#include <avr/pgmspace.h>
const unsigned char table[29800] PROGMEM = {1};
void setup() { Serial.begin(115200); }
void loop() { static unsigned i; Serial.write(pgm_read_byte(&table[i++ % sizeof table])); }
INO
build() {
  "$builder" -compile -hardware "$arduino" -hardware /usr/share/arduino-builder -hardware "$quorvel" \
    -tools /usr/bin -prefs compiler.cpp.extra_flags=-DDECIMAL_DIG=__DECIMAL_DIG__ -fqbn "$1" \
    -build-path "$work/$2" "$work/Big/Big.ino" >"$work/$2.log" 2>&1
}
build arduino:avr:uno uno || { cat "$work/uno.log" >&2; echo "arduino_board: the sketch does not build for an Uno" >&2; exit 1; }
if build quorvel:avr:quorvel328 quorvel; then
  echo "arduino_board: a sketch past 0x7800 built for the bootloader's board" >&2
  exit 1
fi
grep -q "Maximum is 30720 bytes" "$work/quorvel.log" && grep -q "Sketch too big" "$work/quorvel.log" ||
  { cat "$work/quorvel.log" >&2; exit 1; }
