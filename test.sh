#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test: the Linux build, the
# same tests under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# Windows program cross-built and run under wine.
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)

./scripts/install-deps.sh

# Windows program first: the Linux test build runs it under wine.
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
cmake --build build-windows -j "$jobs"
quorvane_exe="$PWD/build-windows/windows/quorvane.exe"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_EXE="$quorvane_exe"
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON \
  -DQUORVANE_EXE="$quorvane_exe"
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ctest --output-on-failure -j "$jobs" -LE wine)

# The line side (line reader and file service) under libFuzzer for about a
# minute, from the committed seeds.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DQUORVEL_SANITIZE=ON -DQUORVEL_FUZZ=ON -DQUORVEL_TESTS=OFF
cmake --build build-fuzz -j "$jobs" --target line_fuzz
./scripts/fuzz-line.sh build-fuzz 60

# The board kit and its example, cross-built for an 8-bit AVR: what each costs.
./scripts/board-sizes.sh avr

# The README's Installing commands on a clean tree after run.sh's build.
./scripts/check-install.sh

# The packages, as a user meets them: the Debian package installed with apt
# and run, the Windows zip opened.
./scripts/check-packages.sh build build-windows
