#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test: the Linux build, the
# same tests under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# Windows program cross-built and run under wine.
#
# The test runs mostly wait (on ptys, on wine, on the board's reset), so the
# next build and the checks that need no test run go on beside them, at a
# lower priority; each one's output is shown when it ends.
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
# The tests mostly wait (a pty, a reset, a board's wire time), so more run at
# once than there are cores: on 2 cores the Linux build's tests took 224 s
# 2 at a time and 88 s 6 at a time. Wine tests are held to their prefixes.
test_jobs=$((jobs * 3 < 16 ? jobs * 3 : 16))

# --- Running a stage beside the tests ----------------------------------------
background_pids=()
background_logs=()
background_names=()
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-test.XXXXXX")
stop_beside() {
  local pid
  for pid in "${background_pids[@]}"; do
    kill -- "-$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap stop_beside EXIT

# beside NAME COMMAND...: starts COMMAND (a function too) at a lower
# priority than the tests, its output kept for later.
beside() {
  local name=$1 log
  shift
  log="$scratch/${#background_logs[@]}.log"
  # A process group of its own, so that a failed run can end it whole.
  set -m
  (renice -n 10 -p "$BASHPID" >/dev/null && "$@") >"$log" 2>&1 &
  set +m
  background_pids+=("$!")
  background_logs+=("$log")
  background_names+=("$name")
}

# Waits for every stage started beside, shows what each printed, and fails
# when one did.
join_beside() {
  local i status failed=0
  for i in "${!background_pids[@]}"; do
    status=0
    wait "${background_pids[$i]}" || status=$?
    echo "=== ${background_names[$i]} (exit $status)"
    cat "${background_logs[$i]}"
    [ "$status" -eq 0 ] || failed=1
  done
  background_pids=()
  background_logs=()
  background_names=()
  [ "$failed" -eq 0 ] || { echo "test.sh: a stage run beside the tests failed" >&2; exit 1; }
}

./scripts/install-deps.sh

# Windows program first: the Linux test build runs it under wine.
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
cmake --build build-windows -j "$jobs"
quorvane_exe="$PWD/build-windows/windows/quorvane.exe"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_EXE="$quorvane_exe"
cmake --build build -j "$jobs"

# Without quorvane.exe: the wine tests are not run there, so not built either.
sanitize_build() {
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -UQUORVANE_EXE
  cmake --build build-sanitize -j "$jobs"
}
beside "the sanitizer build" sanitize_build
(cd build && ctest --output-on-failure -j "$test_jobs")
# What the README's firmware CI example took (ctest keeps its output).
grep -h "firmware CI example:" build/Testing/Temporary/LastTest.log || true
join_beside

# Every fuzz target under libFuzzer, a minute in all, from the committed
# seeds: the line side (line reader and file service) the longest, then the
# config file, the session script, the upload plan and the command line.
fuzz_targets() {
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DQUORVEL_SANITIZE=ON -DQUORVEL_FUZZ=ON -DQUORVEL_TESTS=OFF
  cmake --build build-fuzz -j "$jobs" --target line_fuzz config_fuzz script_fuzz plan_fuzz arguments_fuzz
  ./scripts/fuzz.sh build-fuzz line_fuzz 20
  local target
  for target in config_fuzz script_fuzz plan_fuzz arguments_fuzz; do
    ./scripts/fuzz.sh build-fuzz "$target" 10
  done
}
beside "the fuzzing" fuzz_targets

# The board kit and its example, cross-built for an 8-bit AVR: what each costs.
beside "the board kit's sizes on an AVR" ./scripts/board-sizes.sh avr

# The README's Installing commands on a clean tree after run.sh's build.
beside "the README's Installing commands" ./scripts/check-install.sh

(cd build-sanitize && ctest --output-on-failure -j "$test_jobs" -LE wine)
join_beside

# The packages, as a user meets them: the Debian package installed with apt
# and run, the Windows zip opened.
./scripts/check-packages.sh build build-windows
