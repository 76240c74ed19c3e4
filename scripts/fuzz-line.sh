#!/usr/bin/env bash
# Fuzzes the line side of quorvel (line reader and file service) from the
# committed seeds, in a build made with clang and -DQUORVEL_FUZZ=ON.
# Usage: scripts/fuzz-line.sh BUILD_DIR [SECONDS]   (0 seconds: until stopped)
# A finding is left in BUILD_DIR/fuzz-findings/ and the script fails.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?build directory}" && pwd)"
seconds="${2:-60}"

findings="$build/fuzz-findings"
mkdir -p "$findings"
corpus="$(mktemp -d /tmp/quorvel-corpus-XXXXXX)"
trap 'rm -rf "$corpus"' EXIT

# Paths are absolute: the target works in a scratch directory of its own.
"$build/tests/fuzz/line_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=20 \
  -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "$here/tests/fuzz/seeds"
