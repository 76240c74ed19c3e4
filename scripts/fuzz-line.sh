#!/usr/bin/env bash
# Fuzzes the line side of quorvel (line reader and file service): the same
# as scripts/fuzz.sh BUILD_DIR line_fuzz.
# Usage: scripts/fuzz-line.sh BUILD_DIR [SECONDS [CORPUS_DIR]]
set -euo pipefail
build="${1:?build directory}"
shift
exec "$(dirname "$0")/fuzz.sh" "$build" line_fuzz "$@"
