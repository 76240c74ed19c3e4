#!/usr/bin/env bash
# The bootloader and the emulated AVR board, measured on this machine:
#   - the bootloader's size in the ATmega328P's 2 KiB boot section;
#   - a HEX upload of 341 lines through it with quorvel -u (answers shown on
#     a pty): lines per second, beside what the wire carries at 115200 baud
#     (10 bits a byte, each line and its one-byte answer), median of 3;
#   - the CPU quorvel-avrboard takes while its firmware sleeps between
#     timer interrupts (a 1 s tick), % of a core over 5 s.
# Not part of ./test.sh: nothing passes or fails on speed.
#
# Usage: scripts/bench-avrboard.sh [BUILD_DIR]   (default: build, made by ./test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
for file in tools/avrboard/quorvel-avrboard linux/quorvel tools/ptyboard/libmodem_recorder.so \
  tests/board/avr_bootloader.elf tests/board/avr_tick_1hz.elf tests/board/avr_app_first.bin; do
  [ -e "$build/$file" ] || { echo "bench-avrboard: no $build/$file (build with ./test.sh first)" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "bench-avrboard: python3 is needed" >&2; exit 1; }

echo "bootloader: $(avr-size "$build/tests/board/avr_bootloader.elf" | awk 'NR == 2 { print $1 + $2 }') B of 2048"

exec python3 - "$build" <<'PYTHON'
import os, pty, random, select, statistics, subprocess, sys, tempfile, time, tty

BUILD = sys.argv[1]
BOARD = BUILD + "/tools/avrboard/quorvel-avrboard"
QUORVEL = BUILD + "/linux/quorvel"
RECORDER = BUILD + "/tools/ptyboard/libmodem_recorder.so"
work = tempfile.mkdtemp(prefix="bench-avrboard.")

def record(kind, address, data):
    fields = [len(data), address >> 8, address & 0xFF, kind] + list(data)
    fields.append(-sum(fields) & 0xFF)
    return ":" + "".join("%02X" % b for b in fields) + "\n"

# A real application (it runs after the upload) padded to 340 records of 16.
random.seed(1)
image = open(BUILD + "/tests/board/avr_app_first.bin", "rb").read()
image += bytes(random.randrange(256) for _ in range(340 * 16 - len(image)))
lines = [record(0, at, image[at:at + 16]) for at in range(0, len(image), 16)] + [record(1, 0, b"")]
hex_path = os.path.join(work, "app.hex")
open(hex_path, "w").write("".join(lines))
wire_lines_per_s = 115200 / 10 / (sum(len(l) for l in lines) / len(lines) + 1)

def start_board(firmware, *arguments):
    modem = os.path.join(work, "modem.record")
    open(modem, "w").close()
    board = subprocess.Popen([BOARD, "--modem-record", modem, *arguments, firmware],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return board, board.stdout.readline().strip(), modem

def upload_rate():
    board, port, modem = start_board(BUILD + "/tests/board/avr_bootloader.elf", "--boot-section", "2048")
    master, slave = pty.openpty()
    tty.setraw(master)
    env = dict(os.environ, LD_PRELOAD=RECORDER, MODEM_RECORD=modem)
    run = subprocess.Popen([QUORVEL, port, "b=115200", hex_path, "-u"], stdin=subprocess.DEVNULL,
                           stdout=slave, stderr=subprocess.DEVNULL, env=env)
    os.close(slave)
    stamps = []
    started = False
    while True:
        ready, _, _ = select.select([master], [], [], 10)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        if not started:  # the usage text comes first; answers start a line of their own
            started = chunk.startswith(b".") or b"\n." in chunk
            if started:
                chunk = chunk[chunk.index(b".") if chunk.startswith(b".") else chunk.index(b"\n.") + 1:]
        if started:
            stamps += [time.monotonic()] * sum(chunk.count(c) for c in b".E")
    run.wait()
    board.terminate()
    board.wait()
    os.close(master)
    if run.returncode != 0 or len(stamps) != len(lines):
        sys.exit("bench-avrboard: the upload failed (exit %d, %d answers)" % (run.returncode, len(stamps)))
    return (len(stamps) - 1) / (stamps[-1] - stamps[0])

rates = [upload_rate() for _ in range(3)]
rate = statistics.median(rates)
print("upload of %d lines through the bootloader: %.0f lines/s (median of 3), the wire at 115200: %.0f lines/s, ratio %.2f"
      % (len(lines), rate, wire_lines_per_s, rate / wire_lines_per_s))

board, port, modem = start_board(BUILD + "/tests/board/avr_tick_1hz.elf")
time.sleep(1)
def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
before, at = cpu_seconds(board.pid), time.monotonic()
time.sleep(5)
used = (cpu_seconds(board.pid) - before) / (time.monotonic() - at)
board.terminate()
board.wait()
print("quorvel-avrboard while its firmware sleeps (1 s tick): %.1f %% of a core" % (100 * used))
PYTHON
