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
cmake --build "$build_dir" --target quorvel quorvel-boardsim modem_recorder
