#!/usr/bin/env bash
# Fuzzes one target of a build made with clang and -DQUORVEL_FUZZ=ON, from
# its committed seeds.
# Usage: scripts/fuzz.sh BUILD_DIR TARGET [SECONDS [CORPUS_DIR]]
#   TARGET: line_fuzz (the line side: line reader and file service),
#   config_fuzz (the config file), script_fuzz (session scripts and their
#   patterns' matching), plan_fuzz (the upload plan), arguments_fuzz (the
#   command line). SECONDS 0 runs until stopped; CORPUS_DIR keeps what the
#   run learns for the next one (without it the corpus is thrown away).
# A finding is left in BUILD_DIR/fuzz-findings/ and the script fails.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?build directory}" && pwd)"
target="${2:?fuzz target}"
seconds="${3:-60}"

# Each target's seeds, and the time one input may take (a pattern's
# matching is held to it).
case "$target" in
  line_fuzz) seeds="$here/tests/fuzz/seeds"; per_input=20 ;;
  config_fuzz|script_fuzz|plan_fuzz|arguments_fuzz)
    seeds="$here/tests/fuzz/seeds-${target%_fuzz}"; per_input=5 ;;
  *) echo "fuzz.sh: no target \"$target\"" >&2; exit 2 ;;
esac

findings="$build/fuzz-findings"
mkdir -p "$findings"
# The line target's scratch directory lives in here, even after a finding.
work="$(mktemp -d /tmp/quorvel-fuzz-run-XXXXXX)"
trap 'rm -rf "$work"' EXIT
if [ -n "${4:-}" ]; then
  mkdir -p "$4"
  corpus="$(cd "$4" && pwd)"
else
  corpus="$work/corpus"
  mkdir "$corpus"
fi

# Paths are absolute: the line target works in a scratch directory of its own.
TMPDIR="$work" "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout="$per_input" \
  -artifact_prefix="$findings/$target-" -print_final_stats=1 "$corpus" "$seeds"
