#!/usr/bin/env bash
# quorvane.exe under wine against bare loops, in one run: relay rate from the
# board to standard output, idle CPU, key to port, HEX upload lines per
# second, how long a silent board is waited for, and a 2 kB paste to an echoing
# board beside quorvel on the same board. Prints tables with ratios.
#   scripts/bench-quorvane.sh [QUORVANE_EXE [upload|paste]]   (one measure alone)
# Builds what is missing (the cross build with its bare loops, the Linux bench
# program) and uses the wine tests' private prefix. Not part of ./test.sh:
# the figures depend on the machine and pass or fail nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -f build-windows/build.ninja ]; then
    cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
fi
cmake --build build-windows -j 2 >/dev/null
quorvane_exe="$PWD/build-windows/windows/quorvane.exe"

# Also when build/ exists from ./run.sh, which configures it without quorvane.exe.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_EXE="$quorvane_exe" >/dev/null
cmake --build build -j 2 --target quorvane_benchmark quorvel >/dev/null

# The first worker's prefix: the benchmark runs outside ctest.
prefix="$PWD/build/tests/windows/wine/1/wineprefix"
bash tests/windows/wine_prefix.sh create "$prefix" >/dev/null
echo "wine: $(/usr/lib/wine/wine64 --version 2>/dev/null || echo unknown)"
build/tests/windows/quorvane_benchmark "${1:-$quorvane_exe}" ${2:-}
