#!/usr/bin/env bash
# Builds what running quorvel and its demo needs (and what installing it
# needs), without the tests: the build run.sh makes.
#
# usage: scripts/build.sh [BUILD_DIR]     (default: build, beside scripts/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build}

"$root/scripts/install-deps.sh" --build-only
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(quorvel quorvel-boardsim quorvel-qemuboard modem_recorder arduino_library)
# The emulated AVR board, where libsimavr is installed: it is in the package then.
# (The list is read whole first: grep -q leaving early would fail the pipe.)
known_targets=$(cmake --build "$build_dir" --target help)
if grep -q '^quorvel-avrboard:' <<<"$known_targets"; then
  targets+=(quorvel-avrboard)
fi
cmake --build "$build_dir" --target "${targets[@]}"
