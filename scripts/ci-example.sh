#!/usr/bin/env bash
# The README's "Testing firmware in CI" example, its commands taken from the
# README and run as written there, in a scratch folder whose board/ and
# build/ lead to the source tree's kit and to a build: the kit's logger
# built for the ATmega328P, flashed with -u through the bootloader on the
# emulated board, then checked by a session script.
# Usage: scripts/ci-example.sh [BUILD_DIR]   (from the source tree; default build)
# Prints what it took; fails with the failing step's exit status.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
root=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-ci.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The sh block after the example's heading, up to its closing fence.
example=$(awk '/^\*\*A worked example with no hardware\.\*\*/ { found = 1 }
               found && /^```sh$/ { inside = 1; next }
               inside && /^```$/ { exit }
               inside { print }' README.md)
[ -n "$example" ] || { echo "ci-example: the README's worked example is not found" >&2; exit 1; }

ln -s "$root/board" "$work/board"
ln -s "$build" "$work/build"
ln -s "$root/tests" "$work/tests"
started=$(date +%s%N)
# Each step's status counts (-e); the emulated board, the block's one job
# in the background, is stopped however the block ends.
(cd "$work" && TMPDIR=$work bash -e -c "trap 'kill \$! 2>/dev/null || true' EXIT
$example")
grep -q "lines logged: 1" "$work/session.log"
[ "$(cat "$work/log.txt")" = "hello from CI" ]
# The JUnit file, case by case.
python3 "$root/tests/tools/check_junit.py" "$work/results.xml" passed:fail-on passed:"type lines" passed:"hello from CI" \
  passed:"lines logged" >/dev/null

echo "firmware CI example: built, flashed and checked in $(( ($(date +%s%N) - started) / 1000000 )) ms"
