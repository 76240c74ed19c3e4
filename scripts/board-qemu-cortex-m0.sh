#!/usr/bin/env bash
# The board kit's firmware on a Cortex-M0 under qemu: the logger example and
# the RAM loader built for the nRF51 (the BBC micro:bit) and run in
# qemu-system-arm -M microbit against the real quorvel, with the same checks
# as the emulated AVR board of ./test.sh (file service, terminal both ways,
# HEX upload, pasted keys, a burst). Not part of ./test.sh: the ARM compiler
# and qemu are a large download. Installs them when missing, without their
# recommended packages. Builds in BUILD_DIR what it needs (the checks
# themselves are built where ./test.sh's packages are: scripts/install-deps.sh).
#
#   scripts/board-qemu-cortex-m0.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

missing=()
for package in gcc-arm-none-eabi libnewlib-arm-none-eabi qemu-system-arm; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j2 --target quorvel quorvel-qemuboard emulated_board_test

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kit=$root/board
flags=(-mcpu=cortex-m0 -mthumb -Os -std=c99 -ffreestanding -Wall -Wextra -Werror -I "$kit" -I "$kit/examples")
link=(-nostdlib -T "$kit/examples/cortex-m0/layout.ld" -lgcc)
glue=("$kit/examples/cortex-m0/startup.c" "$kit/examples/cortex-m0/nrf51_uart.c")
arm-none-eabi-gcc "${flags[@]}" -o "$work/logger.elf" "$kit/examples/logger_main.c" "$kit/examples/logger.c" \
  "$kit/qv_files.c" "${glue[@]}" "${link[@]}"
arm-none-eabi-gcc "${flags[@]}" -o "$work/ram_loader.elf" "$kit/examples/ram_loader.c" "$kit/qv_loader.c" \
  "${glue[@]}" "${link[@]}"

EMULATED_BOARD=$build/tools/qemuboard/quorvel-qemuboard \
LOGGER_ELF=$work/logger.elf \
RAM_LOADER_ELF=$work/ram_loader.elf \
  "$build/tests/board/emulated_board_test"
