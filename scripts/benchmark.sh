#!/usr/bin/env bash
# Measures both programs against their peers, side by side in one run, and
# prints the ratios. Not a test: nothing here passes or fails on speed.
#
#   ./scripts/benchmark.sh             quorvel (vs picocom, tio; a script's expect-re vs none)
#                                      and quorvane (vs bare loops)
#   ./scripts/benchmark.sh quorvel     only the Linux program
#   ./scripts/benchmark.sh quorvane    only the Windows program under wine
set -euo pipefail
cd "$(dirname "$0")/.."

# The compilers, wine and the rest; the peers (picocom, tio) are installed by
# the Linux benchmark itself.
./scripts/install-deps.sh

which=${1:-all}
status=0
if [ "$which" = all ] || [ "$which" = quorvel ]; then
  ./scripts/bench-quorvel.sh || status=$?
  ./scripts/bench-expect.sh || status=$?
fi
if [ "$which" = all ] || [ "$which" = quorvane ]; then
  ./scripts/bench-quorvane.sh || status=$?
fi
exit "$status"
