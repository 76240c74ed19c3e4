#!/usr/bin/env bash
# The bash completion of quorvel, as bash runs it: each case sets the line
# being typed, calls the completion function and compares COMPREPLY.
#
# usage: completion_test.sh COMPLETION_FILE
set -uo pipefail
completion=$1
failures=0

# shellcheck source=/dev/null
source "$completion"
complete -p quorvel | grep -q -- '-F _quorvel' || { echo "no completion registered for quorvel"; exit 1; }

# Completes the line "quorvel $1" at its end with the given COMP_WORDBREAKS;
# prints COMPREPLY sorted, one per line.
completions_for() {
  local COMP_LINE="quorvel $1"
  local COMP_POINT=${#COMP_LINE}
  local COMP_WORDBREAKS=$2
  local COMP_WORDS
  read -r -a COMP_WORDS <<<"$COMP_LINE"
  local COMP_CWORD=${#COMP_WORDS[@]}
  COMPREPLY=()
  _quorvel quorvel "" ""
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

breaks=$' \t\n"\'><=;|&(:'
check() {
  local what=$1 line=$2 wordbreaks=$3 expected=$4 got
  got=$(completions_for "$line" "$wordbreaks")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $what: completing 'quorvel $line'"
    echo "  expected: $(echo "$expected" | tr '\n' ' ')"
    echo "  got:      $(echo "$got" | tr '\n' ' ')"
    failures=$((failures + 1))
  fi
}
lines() { printf '%s\n' "$@" | LC_ALL=C sort; }

# Rates: bash breaks words at '=', so only the number is handed back ...
check "all rates" "b=" "$breaks" "$(lines 4800 9600 19200 38400 57600 115200)"
check "rates starting with 1" "b=1" "$breaks" "$(lines 19200 115200)"
check "one rate" "/dev/ttyUSB0 b=57" "$breaks" "57600"
check "no such rate" "b=2" "$breaks" ""
# ... unless '=' does not break words here.
check "rates, '=' not a word break" "b=11" $' \t\n' "b=115200"

# Files: HEX files and directories, nothing else.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build" "$work/dev"
touch "$work/app.hex" "$work/boot.ihx" "$work/notes.txt" "$work/APP.HEX" "$work/app.hex.bak" "$work/build/fw.ihx"
cd "$work" || exit 1
check "HEX files and directories" "" "$breaks" "$(lines app.hex boot.ihx build dev b= log= files=)"
check "by prefix" "a" "$breaks" "app.hex"
check "inside a directory" "b=9600 build/" "$breaks" "build/fw.ihx"
check "b offers b= among the files" "b" "$breaks" "$(lines boot.ihx build b=)"
check "l offers log=" "l" "$breaks" "log="
check "f offers files=" "f" "$breaks" "files="

# The log: any file; the file service's folder: folders and off.
check "log: every file" "log=" "$breaks" "$(lines APP.HEX app.hex app.hex.bak boot.ihx build dev notes.txt)"
check "log: by prefix" "log=no" "$breaks" "notes.txt"
check "log, '=' not a word break" "log=no" $' \t\n' "log=notes.txt"
check "files: folders and off" "files=" "$breaks" "$(lines build dev off)"
check "files: off" "files=o" "$breaks" "off"
check "files, '=' not a word break" "files=b" $' \t\n' "files=build"

# Words that begin with - (every one of them is held to the options table by
# option_docs_test), and a HEX file that does too.
touch -- "$work/-x.hex"
check "a HEX file beginning with -" "-x." "$breaks" "-x.hex"
check "one word by its start" "/dev/ttyUSB0 --at" "$breaks" "--attach"
check "a loader by its start" "/dev/ttyUSB0 --loader stk" "$breaks" "$(lines stk500v1 stk500v2)"
rm -- "$work/-x.hex"

# Serial devices: the kinds quorvel is used with and their by-id names, and no other device.
touch "$work/dev/ttyUSB0" "$work/dev/ttyUSB1" "$work/dev/ttyACM0" "$work/dev/ttyS0" \
      "$work/dev/tty0" "$work/dev/ttyprintk" "$work/dev/null"
mkdir -p "$work/dev/serial/by-id"
ln -s ../../ttyUSB1 "$work/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"
got=$(_quorvel_serial_devices "$work/dev" "$work/dev/" | LC_ALL=C sort)
expected=$(lines "$work/dev/ttyACM0" "$work/dev/ttyS0" "$work/dev/ttyUSB0" "$work/dev/ttyUSB1" \
  "$work/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0")
[ "$got" = "$expected" ] || { echo "FAIL: serial devices: got $(echo "$got" | tr '\n' ' ')"; failures=$((failures + 1)); }
got=$(_quorvel_serial_devices "$work/dev" "$work/dev/ttyU" | LC_ALL=C sort)
[ "$got" = "$(lines "$work/dev/ttyUSB0" "$work/dev/ttyUSB1")" ] ||
  { echo "FAIL: serial devices by prefix: got $got"; failures=$((failures + 1)); }
# And under /dev itself, whatever this machine has of them.
expected=$(for d in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do [ -e "$d" ] && echo "$d"; done | LC_ALL=C sort)
check "serial devices under /dev" "/dev/tty" "$breaks" "$expected"
check "nothing but serial devices under /dev" "/dev/nu" "$breaks" ""

if [ "$failures" -gt 0 ]; then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "completion: every case passed"
