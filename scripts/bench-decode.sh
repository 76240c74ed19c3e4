#!/usr/bin/env bash
# Crash addresses decoded against the plain relay, in one run: a board on a
# pty prints a fault line with two addresses every 1 ms for 5 s (the same
# addresses again and again, as a firmware in a crash loop does), and quorvel
# shows it with --elf and without. Reports each run's CPU time and the
# median and worst delay from a line leaving the board to it (and its
# decoded lines) reaching the console; the ratios decoded / plain.
# Needs avr-gcc and avr-addr2line. Not part of ./test.sh.
#
# Usage: scripts/bench-decode.sh [path/to/quorvel]   (default build/linux/quorvel)
set -euo pipefail
cd "$(dirname "$0")/.."
quorvel=$(realpath "${1:-build/linux/quorvel}")
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-bench-decode.XXXXXX")
trap 'rm -rf "$work"' EXIT
kit=$PWD/board
avr-gcc -mmcu=atmega328p -DF_CPU=16000000UL -Os -g -std=c99 -I "$kit" -I "$kit/examples" -o "$work/fault.elf" \
  "$kit/examples/fault_main.c" "$kit/examples/fault_demo.c" "$kit/examples/avr/fault.c" \
  "$kit/examples/avr/uart.c" "$kit/qv_fault.c"
pc=$(avr-nm "$work/fault.elf" | awk '$3 == "wait_for_the_timer" { print $1 }')
ra=$(avr-nm "$work/fault.elf" | awk '$3 == "check_reading" { print $1 }')

exec python3 - "$quorvel" "$work/fault.elf" "$pc" "$ra" <<'PYTHON'
import os, pty, select, statistics, subprocess, sys, time, tty
sys.path.insert(0, "scripts")
from bench_pty import cpu_ns, nonblocking

QUORVEL, ELF, PC, RA = sys.argv[1], sys.argv[2], int(sys.argv[3], 16), int(sys.argv[4], 16)
SECONDS, EVERY = 5.0, 0.001

def run(decoded):
    board, line = pty.openpty()
    tty.setraw(line)
    console, console_line = pty.openpty()
    tty.setraw(console_line)
    nonblocking(board)
    nonblocking(console)
    args = [QUORVEL, os.ttyname(line), "b=115200", "-q", "--attach"] + (["--elf", ELF] if decoded else [])
    program = subprocess.Popen(args, stdin=console_line, stdout=console_line, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    sent_at, delays, shown, count = {}, [], b"", 0
    start = time.monotonic()
    cpu_before = cpu_ns(program.pid)
    next_line = start
    while time.monotonic() - start < SECONDS or (sent_at and time.monotonic() - start < SECONDS + 2):
        now = time.monotonic()
        if now >= next_line and now - start < SECONDS:
            text = b"qv fault: n=%06d PC=0x%08x RA=0x%08x\r\n" % (count, PC, RA + 4)
            sent_at[b"n=%06d" % count] = now
            os.write(board, text)
            count += 1
            next_line += EVERY
        ready, _, _ = select.select([console, board], [], [], max(0.0, next_line - time.monotonic()))
        if board in ready:
            try:
                os.read(board, 4096)
            except OSError:
                pass
        if console in ready:
            try:
                shown += os.read(console, 65536)
            except OSError:
                pass
            # A line is there once its last line (the decoded one with --elf) is.
            while True:
                end = shown.find(b"\n", shown.find(b"RA=") if decoded else 0)
                if end < 0:
                    break
                if decoded:
                    end = shown.find(b"\n", end + 1)
                    end = shown.find(b"\n", end + 1) if end >= 0 else -1
                    if end < 0:
                        break
                piece, shown = shown[:end + 1], shown[end + 1:]
                at = piece.find(b"n=")
                key = piece[at:at + 8]
                if key in sent_at:
                    delays.append(time.monotonic() - sent_at.pop(key))
    cpu = (cpu_ns(program.pid) - cpu_before) / 1e9
    program.terminate()
    program.wait()
    for fd in (board, line, console, console_line):
        os.close(fd)
    return {"cpu": cpu, "median": statistics.median(delays) * 1000, "worst": max(delays) * 1000,
            "lines": count, "shown": len(delays)}

plain = run(False)
decoded = run(True)
print(f"{'relay of a fault line every 1 ms, 5 s':40} {'plain':>10} {'--elf':>10} {'ratio':>7}")
for key, label in (("cpu", "CPU time, s"), ("median", "median delay, ms"), ("worst", "worst delay, ms")):
    print(f"{label:40} {plain[key]:10.3f} {decoded[key]:10.3f} {decoded[key] / plain[key]:7.2f}")
print(f"{'lines sent / shown whole':40} {plain['lines']:>5}/{plain['shown']:<4} {decoded['lines']:>5}/{decoded['shown']:<4}")
PYTHON
