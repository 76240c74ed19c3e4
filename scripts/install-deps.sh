#!/usr/bin/env bash
# Installs what building and testing need, when it is missing.
# With --build-only: just what building quorvel and the board simulator needs,
# and making its Debian package (dpkg-dev).
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev dpkg-dev file)
if [ "${1:-}" != --build-only ]; then
  packages+=(binutils tmux g++-mingw-w64-x86-64 wine wine64 mandoc
             man-db bsdextrautils bsdutils
             srecord gcc-avr avr-libc binutils-avr simavr libsimavr-dev
             arduino-builder arduino-core-avr avrdude stm32flash
             clang libclang-rt-dev lld python3)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
