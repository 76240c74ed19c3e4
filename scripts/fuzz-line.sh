#!/usr/bin/env bash
# Fuzzes the line side of quorvel (line reader and file service) from the
# committed seeds, in a build made with clang and -DQUORVEL_FUZZ=ON.
# Usage: scripts/fuzz-line.sh BUILD_DIR [SECONDS [CORPUS_DIR]]
#   SECONDS 0 runs until stopped; CORPUS_DIR keeps what the run learns for
#   the next one (without it the corpus is thrown away at the end).
# A finding is left in BUILD_DIR/fuzz-findings/ and the script fails.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?build directory}" && pwd)"
seconds="${2:-60}"

findings="$build/fuzz-findings"
mkdir -p "$findings"
# The target's scratch directory lives in here, even after a finding.
work="$(mktemp -d /tmp/quorvel-fuzz-run-XXXXXX)"
trap 'rm -rf "$work"' EXIT
if [ -n "${3:-}" ]; then
  mkdir -p "$3"
  corpus="$(cd "$3" && pwd)"
else
  corpus="$work/corpus"
  mkdir "$corpus"
fi

# Paths are absolute: the target works in a scratch directory of its own.
TMPDIR="$work" "$build/tests/fuzz/line_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=20 \
  -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "$here/tests/fuzz/seeds"
