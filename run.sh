#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs quorvel.
#
#   ./run.sh                                   quorvel on a simulated board (demo)
#   ./run.sh /dev/ttyUSB0 b=115200 file.hex    quorvel on a real board, with these arguments
#
# The demo starts the board simulator on a pty and quorvel on that pty with a
# sample HEX file: the board is reset, the upload shows a dot per line and
# "OK", and then the keyboard talks to the board's program. Ctrl-X quits.
#
# QUORVEL_BUILD_DIR: build directory (default: build, beside this script).
# QUORVEL_SKIP_SETUP=1: install and build nothing; use what is built there.
set -euo pipefail

root=$(cd "$(dirname "$0")" && pwd)
build_dir=${QUORVEL_BUILD_DIR:-$root/build}
quorvel=$build_dir/linux/quorvel
boardsim=$build_dir/tools/boardsim/quorvel-boardsim
recorder=$build_dir/tools/ptyboard/libmodem_recorder.so

if [ "${QUORVEL_SKIP_SETUP:-0}" != 1 ]; then
  "$root/scripts/build.sh" "$build_dir"
fi

# A real board: quorvel alone, in the caller's directory (HEX files and the
# files the board asks for are found from there).
if [ $# -gt 0 ]; then
  exec "$quorvel" "$@"
fi

for program in "$quorvel" "$boardsim" "$recorder"; do
  [ -e "$program" ] || { echo "run.sh: $program is missing; build first" >&2; exit 1; }
done

# quorvel's working directory: the board reads hello.txt and writes note.txt there.
demo_dir=$build_dir/demo
mkdir -p "$demo_dir"
cp "$root/tools/demo/hello.txt" "$demo_dir/hello.txt"
rm -f "$demo_dir/note.txt"

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-demo.XXXXXX")
boardsim_pid=
stop_board() {
  if [ -n "$boardsim_pid" ]; then
    kill "$boardsim_pid" 2>/dev/null || true
    wait "$boardsim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_board EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The board's log goes to this terminal; its first line of output is its port.
"$boardsim" --modem-record "$work/modem" >"$work/port" &
boardsim_pid=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  kill -0 "$boardsim_pid" 2>/dev/null || { echo "run.sh: the board simulator did not start" >&2; exit 1; }
  sleep 0.05
done
port=$(head -n 1 "$work/port")

cat <<EOF
Demo: quorvel on a simulated board. After the upload, type to the board:
  Ctrl-F shows hello.txt, Ctrl-W saves the typed line to note.txt,
  Ctrl-T tells the loaded image, Ctrl-R resets the board, Ctrl-X quits.
+ cd $demo_dir
+ quorvel $port b=115200 $root/tools/demo/demo.hex
EOF

# The preloaded recorder turns quorvel's DTR pulses into lines of
# $work/modem, which the simulator reads as its reset wire.
status=0
(cd "$demo_dir" && LD_PRELOAD=$recorder MODEM_RECORD=$work/modem \
  "$quorvel" "$port" b=115200 "$root/tools/demo/demo.hex") || status=$?

if [ -f "$demo_dir/note.txt" ]; then
  echo "The board wrote $demo_dir/note.txt:"
  cat "$demo_dir/note.txt"
fi
exit "$status"
