#!/usr/bin/env bash
# The board kit and its example cross-built for a Cortex-M0 with no C
# library, and what each part costs there. Not part of ./test.sh: the ARM
# compiler is a large download. Installs it (gcc-arm-none-eabi) when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if ! command -v arm-none-eabi-gcc >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends gcc-arm-none-eabi binutils-arm-none-eabi
fi
exec "$root/scripts/board-sizes.sh" cortex-m0
