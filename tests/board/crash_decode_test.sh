#!/usr/bin/env bash
# The kit's fault example on an emulated board, decoded by the real quorvel
# with --elf: an assert and the MCU's own fault each shown as the function
# and file:line the sources mark; a wrong ELF (another build id) named; a
# missing ELF said once; a pattern in place of the labels, and one refused;
# the script's JUnit file checked and read back.
# Usage: crash_decode_test.sh BUILD_DIR avr
#        crash_decode_test.sh BUILD_DIR cortex-m0   (qemu; skipped, exit 77, without its tools)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
target=$2
kit=$source_dir/board
check_junit=$source_dir/tests/tools/check_junit.py
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-decode.XXXXXX")
board_pid=
finish() {
  [ -z "$board_pid" ] || kill "$board_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
cd "$work"

fail() { echo "crash_decode_test: $*" >&2; exit 1; }
# "file:line" of the line a marker comment is on.
marked() { echo "$1:$(grep -n "fault example: $2" "$1" | cut -d: -f1)"; }

case $target in
avr)
  build_firmware() {  # ELF BUILD_ID
    avr-gcc -mmcu=atmega328p -DF_CPU=16000000UL -Os -g -std=c99 -Wall -Wextra -Werror -DQV_BUILD_ID="\"$2\"" \
      -I "$kit" -I "$kit/examples" -o "$1" "$kit/examples/fault_main.c" "$kit/examples/fault_demo.c" \
      "$kit/examples/avr/fault.c" "$kit/examples/avr/uart.c" "$kit/qv_fault.c"
  }
  mcu_fault=$(marked "$kit/examples/avr/fault.c" "the bad interrupt")
  mcu_function=wait_for_the_timer
  mcu_report="bad interrupt PC=0x"
  start_board() {
    "$build/tools/avrboard/quorvel-avrboard" --modem-record "$work/modem.record" "$1" >board.out 2>board.err &
    board_pid=$!
    for _ in $(seq 50); do [ -s board.out ] && break; sleep 0.1; done
    port=$(head -n 1 board.out)
    line=("$port" b=115200)
  }
  ;;
cortex-m0)
  # The firmware is freestanding (no C library): the compiler, its
  # binutils' addr2line and qemu are all it needs.
  for tool in arm-none-eabi-gcc arm-none-eabi-addr2line qemu-system-arm; do
    if ! command -v "$tool" >/dev/null; then
      echo "crash_decode_test: cortex-m0 skipped: $tool is not installed" \
        "(gcc-arm-none-eabi, qemu-system-arm; scripts/board-qemu-cortex-m0.sh installs them)"
      exit 77
    fi
  done
  build_firmware() {  # ELF BUILD_ID [FLAG...]
    arm-none-eabi-gcc -mcpu=cortex-m0 -mthumb -Os -g -std=c99 -ffreestanding -Wall -Wextra -Werror \
      -DQV_BUILD_ID="\"$2\"" "${@:3}" -I "$kit" -I "$kit/examples" -o "$1" "$kit/examples/fault_main.c" \
      "$kit/examples/fault_demo.c" "$kit/examples/cortex-m0/fault.c" "$kit/examples/cortex-m0/startup.c" \
      "$kit/examples/cortex-m0/nrf51_uart.c" "$kit/qv_fault.c" -nostdlib -T "$kit/examples/cortex-m0/layout.ld" -lgcc
  }
  mcu_fault=$(marked "$kit/examples/cortex-m0/fault.c" "the undefined instruction")
  mcu_function=run_an_undefined_instruction
  mcu_report="HardFault PC=0x"
  start_board() {
    "$build/tools/qemuboard/quorvel-qemuboard" --modem-record "$work/modem.record" "$1" >board.out 2>board.err &
    board_pid=$!
    for _ in $(seq 100); do [ -s board.out ] && break; sleep 0.1; done
    port=$(head -n 1 board.out)
    [ -n "$port" ] || fail "the qemu board named no port: $(cat board.err)"
    line=("$port" b=115200)
  }
  ;;
*) fail "no board for $target" ;;
esac
export LD_PRELOAD=$build/tools/ptyboard/libmodem_recorder.so MODEM_RECORD=$work/modem.record

build_firmware fault.elf build-1
build_firmware wrong.elf build-2
assert_at=$(marked "$kit/examples/fault_demo.c" "the assert")
start_board fault.elf

# Both faults decoded, a reset between them.
cat >decode.qvs <<END
fail-on "not decoded"
expect "f faults" within 5
send a
expect "qv fault: assert failed RA=0x"
expect ": check_reading at $assert_at"
reset
expect "f faults" within 5
send f
expect "qv fault: $mcu_report"
expect ": $mcu_function at $mcu_fault"
END
status=0
"$build/linux/quorvel" "${line[@]}" -q --elf fault.elf --script decode.qvs --junit decode.xml \
  >decode.out 2>decode.err || status=$?
[ "$status" -eq 0 ] || fail "the faults were not decoded (status $status): $(cat decode.err) $(cat decode.out)"
python3 "$check_junit" decode.xml passed:fail-on passed:"f faults" passed:assert passed:check_reading \
  passed:"f faults" passed:"$mcu_report" passed:$mcu_function || fail "decode.xml"
! grep "^quorvel:" decode.err || fail "a message from a good ELF"
grep -q "check_reading at $assert_at" decode.out || fail "the decoded line is not on standard output"

# The wrong ELF: the board's build id is not its own, said once.
status=0
"$build/linux/quorvel" "${line[@]}" -q --elf wrong.elf --expect "f faults" --send a --expect "RA=0x" \
  --expect "check_reading" >wrong.out 2>wrong.err || status=$?
said="quorvel: the board runs build build-1, but wrong.elf is build build-2: the addresses decoded are not this firmware's"
[ "$(grep -c "^$said\$" wrong.err)" -eq 1 ] || fail "the wrong ELF was not named once: $(cat wrong.err)"

# --addr-pattern in place of the labels: the assert's address by the pattern,
# the MCU's fault's PC, which only the labels name, left alone; a pattern
# that is not one refused before the port is opened.
# (RA just before the group: looked up at its call, as the label's.)
cat >pattern.qvs <<END
expect "f faults" within 5
send a
expect ": check_reading at $assert_at"
reset
expect "f faults" within 5
send f
expect "qv fault: $mcu_report"
expect-not ": $mcu_function at" within 1
END
status=0
"$build/linux/quorvel" "${line[@]}" -q --elf fault.elf --addr-pattern 'failed RA=(0x[0-9a-f]+)' \
  --script pattern.qvs >pattern.out 2>pattern.err || status=$?
[ "$status" -eq 0 ] || fail "--addr-pattern (status $status): $(cat pattern.err) $(cat pattern.out)"
status=0
"$build/linux/quorvel" "${line[@]}" -q --elf fault.elf --addr-pattern 'RA=(0x[0-9a-f]+' \
  --expect "f faults" >refused.out 2>refused.err || status=$?
said='quorvel: --addr-pattern "RA=(0x[0-9a-f]+" is not a regular expression: a ( with no ) after it at 16'
[ "$status" -eq 1 ] && [ "$(cat refused.err)" = "$said" ] || fail "the bad pattern (status $status): $(cat refused.err)"
[ ! -s refused.out ] || fail "the bad pattern opened the port: $(cat refused.out)"

# A missing ELF: said once, the session goes on undecoded; a failing run's JUnit file.
cat >failing.qvs <<END
fail-on "qv fault"
expect "f faults" within 5
expect-not "assert" within 0.3
send a
expect "never shown" within 2
END
status=0
"$build/linux/quorvel" "${line[@]}" -q --elf missing.elf --script failing.qvs --junit failing.xml \
  >failing.out 2>failing.err || status=$?
[ "$status" -eq 5 ] || fail "the failing run ended with $status, not 5: $(cat failing.err)"
[ "$(grep -c "missing.elf can't be read" failing.err)" -eq 1 ] || fail "missing.elf not said once: $(cat failing.err)"
! grep -q " at " failing.out || fail "decoded without an ELF: $(cat failing.out)"
python3 "$check_junit" failing.xml failed:fail-on passed:expect passed:expect-not failed:"never shown" \
  || fail "failing.xml"
grep -q 'message="&quot;qv fault&quot; shown' failing.xml || fail "the fail-on's message: $(cat failing.xml)"

# The Cortex-M0's frame: xPSR as a thread in Thumb state left it, LR
# decoded to the call in board_fault; then the same fault in a thread on the process
# stack, where the handler must look for the frame instead.
hard_fault_frame() {  # OUTPUT STACK
  local xpsr
  xpsr=$(grep -o "HardFault PC=0x[0-9a-f]* LR=0x[0-9a-f]* xPSR=0x[0-9a-f]*" "$1" | sed 's/.*xPSR=//')
  [ -n "$xpsr" ] || fail "no HardFault line: $(cat "$1")"
  [ $((xpsr & 0x0100003f)) -eq $((0x01000000)) ] || fail "xPSR $xpsr is not a thread's in Thumb state"
  # LR, Thumb bit and all, is looked up at the call it returns from.
  grep -qE ": board_fault at $(marked "$kit/examples/cortex-m0/fault.c" "$2 stack call")([^0-9]|\$)" "$1" ||
    fail "LR is not decoded to the call: $(cat "$1")"
}
if [ "$target" = cortex-m0 ]; then
  hard_fault_frame decode.out main
  kill "$board_pid"
  wait "$board_pid" 2>/dev/null || true
  build_firmware process.elf build-1 -DQV_EXAMPLE_PROCESS_STACK
  start_board process.elf
  status=0
  "$build/linux/quorvel" "${line[@]}" -q --elf process.elf --expect "f faults" --send f \
    --expect ": $mcu_function at $mcu_fault" >process.out 2>process.err || status=$?
  [ "$status" -eq 0 ] || fail "the fault on the process stack was not decoded: $(cat process.err process.out)"
  hard_fault_frame process.out process
fi
echo "crash_decode_test: $target: decoded, by the labels and by a pattern, the wrong and missing ELF said, both JUnit files read back"
