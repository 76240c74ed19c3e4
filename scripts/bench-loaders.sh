#!/usr/bin/env bash
# The loaders against their peers, in one run, on the same emulated boards:
#   - an Uno (quorvel-avrboard: optiboot, its fuse, the auto-reset
#     capacitor): avrdude -c arduino and quorvel --loader stk500v1 -u each
#     write and verify the same 30 KiB image at 115200 baud;
#   - the STM32F103 simulation (quorvel-stm32boot, reset and BOOT0 on DTR
#     and RTS): stm32flash -w -v and quorvel --loader stm32 -u the same
#     image as a raw binary at 0x08000000, 115200 baud 8E1;
#   - a Mega 2560 (quorvel-avrboard: Debian's stk500v2 bootloader, its fuse,
#     the capacitor): avrdude -c wiring and quorvel --loader stk500v2 -u a
#     130 KiB image, across 64 KiB, at 115200 baud.
# Each run on a fresh board, median of 3: the whole time (from start to
# exit), the data phase (what each prints of its writing and reading back),
# and the data phase beside what the wire carries: the image's bytes once
# each way (written, then read back) at 115200 baud, 10 bits a byte (8N1) or
# 11 (8E1). Beside them a bare client (scripts/bench_bare_loader.py) sends
# quorvel's commands and nothing else: its data phase is what the emulated
# board and the protocol allow, and quorvel's beside it is what quorvel adds.
# Not part of ./test.sh: nothing passes or fails on speed.
#
# Usage: scripts/bench-loaders.sh [BUILD_DIR]   (default: build, made by ./test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
for file in linux/quorvel tools/avrboard/quorvel-avrboard tools/stm32boot/quorvel-stm32boot \
  tools/ptyboard/libmodem_recorder.so tests/board/optiboot_atmega328.hex tests/board/avr_image_app_atmega328p.bin \
  tests/board/avr_image_app_atmega2560.bin; do
  [ -e "$build/$file" ] || { echo "bench-loaders: no $build/$file (build with ./test.sh first)" >&2; exit 1; }
done
mega_bootloader=/usr/share/arduino/hardware/arduino/avr/bootloaders/stk500v2/stk500boot_v2_mega2560.hex
[ -e "$mega_bootloader" ] || { echo "bench-loaders: no $mega_bootloader (arduino-core-avr)" >&2; exit 1; }
for program in python3 avrdude stm32flash; do
  command -v "$program" >/dev/null || { echo "bench-loaders: $program is needed" >&2; exit 1; }
done

exec python3 - "$build" "$PWD/scripts/bench_bare_loader.py" "$mega_bootloader" <<'PYTHON'
import os, random, re, statistics, subprocess, sys, tempfile, time

BUILD = sys.argv[1]
BARE = sys.argv[2]
MEGA_BOOTLOADER = sys.argv[3]
QUORVEL = BUILD + "/linux/quorvel"
AVRBOARD = BUILD + "/tools/avrboard/quorvel-avrboard"
STM32BOOT = BUILD + "/tools/stm32boot/quorvel-stm32boot"
RECORDER = BUILD + "/tools/ptyboard/libmodem_recorder.so"
OPTIBOOT = BUILD + "/tests/board/optiboot_atmega328.hex"
RUNS = 3
SIZE = 30 * 1024
MEGA_SIZE = 130 * 1024
RATE = 115200
work = tempfile.mkdtemp(prefix="bench-loaders.")

# The application the stock boards' tests flash, and filler up to 30 KiB.
random.seed(34)
image = open(BUILD + "/tests/board/avr_image_app_atmega328p.bin", "rb").read()
image += bytes(random.randrange(256) for _ in range(SIZE - len(image)))
bin_path = os.path.join(work, "image.bin")
hex_path = os.path.join(work, "image.hex")
open(bin_path, "wb").write(image)
subprocess.run(["avr-objcopy", "-I", "binary", "-O", "ihex", bin_path, hex_path], check=True)
mega_image = open(BUILD + "/tests/board/avr_image_app_atmega2560.bin", "rb").read()
mega_image += bytes(random.randrange(256) for _ in range(MEGA_SIZE - len(mega_image)))
mega_bin = os.path.join(work, "mega.bin")
mega_hex = os.path.join(work, "mega.hex")
open(mega_bin, "wb").write(mega_image)
subprocess.run(["avr-objcopy", "-I", "binary", "-O", "ihex", mega_bin, mega_hex], check=True)

def start(argv):
    modem = os.path.join(work, "modem.record")
    open(modem, "w").close()
    board = subprocess.Popen(argv + ["--modem-record", modem], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    return board, board.stdout.readline().strip(), modem

def timed(argv, modem, frames=False):
    env = dict(os.environ, LD_PRELOAD=RECORDER, MODEM_RECORD=modem)
    if frames:
        env["MODEM_RECORD_FRAMES"] = "1"
    began = time.monotonic()
    run = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env)
    took = time.monotonic() - began
    if run.returncode != 0:
        sys.exit("bench-loaders: %s ended %d:\n%s%s" % (argv[0], run.returncode, run.stdout, run.stderr))
    return took, run.stdout + run.stderr

# quorvel says each phase once in a pipe: "writing 30720/30720 bytes 100% 6999 B/s".
def quorvel_data(output):
    rates = re.findall(r"(?:writing|verifying) (\d+)/\d+ bytes 100% (\d+) B/s", output)
    if len(rates) != 2:
        sys.exit("bench-loaders: no phases in quorvel's output:\n" + output)
    return sum(int(count) / int(rate) for count, rate in rates)

def bare_data(output):
    return float(re.search(r"^data ([0-9.]+)$", output, re.M).group(1))

# avrdude: "Writing | #### | 100% 1.88s", then "Reading | ... | 100% 3.19s".
def avrdude_data(output):
    return sum(float(s) for s in re.findall(r"(?:Writing|Reading) \|[ #]+\| 100% ([0-9.]+)s", output))

def uno(argv_of):
    board, port, modem = start([AVRBOARD, "--auto-reset", "--hfuse", "0xDE", "--bootloader", OPTIBOOT])
    try:
        return timed(argv_of(port), modem)
    finally:
        board.terminate()
        board.wait()

def mega(argv_of):
    board, port, modem = start([AVRBOARD, "--mcu", "atmega2560", "--auto-reset", "--hfuse", "0xD8",
                                "--bootloader", MEGA_BOOTLOADER])
    try:
        return timed(argv_of(port), modem)
    finally:
        board.terminate()
        board.wait()

def stm32(argv_of):
    board, port, modem = start([STM32BOOT, "--reset-line", "dtr", "--boot0-line", "rts"])
    try:
        return timed(argv_of(port), modem, frames=True)
    finally:
        board.terminate()
        board.wait()

flows = {
    "avrdude": lambda: uno(lambda port: ["avrdude", "-c", "arduino", "-p", "m328p", "-P", port, "-b", str(RATE),
                                         "-D", "-U", "flash:w:%s:i" % hex_path]),
    "quorvel stk500v1": lambda: uno(lambda port: [QUORVEL, port, "b=%d" % RATE, "--loader", "stk500v1",
                                                  "--mcu", "atmega328p", hex_path, "-u"]),
    "bare stk500v1": lambda: uno(lambda port: ["python3", BARE, "stk500v1", port, bin_path]),
    "stm32flash": lambda: stm32(lambda port: ["stm32flash", "-b", str(RATE), "-i", "rts&dtr,-dtr:-rts&dtr,-dtr",
                                              "-w", bin_path, "-v", port]),
    "quorvel stm32": lambda: stm32(lambda port: [QUORVEL, port, "b=%d" % RATE, "--loader", "stm32", "--bin",
                                                 bin_path, "--address", "0x08000000", "-u"]),
    "bare stm32": lambda: stm32(lambda port: ["python3", BARE, "stm32", port, bin_path]),
    "avrdude wiring": lambda: mega(lambda port: ["avrdude", "-c", "wiring", "-p", "m2560", "-P", port, "-b",
                                                 str(RATE), "-D", "-U", "flash:w:%s:i" % mega_hex]),
    "quorvel stk500v2": lambda: mega(lambda port: [QUORVEL, port, "b=%d" % RATE, "--loader", "stk500v2",
                                                   "--mcu", "atmega2560", mega_hex, "-u"]),
}
measured = {name: [] for name in flows}
for _ in range(RUNS):  # the flows take turns, so a slow moment of the machine falls on each alike
    for name, flow in flows.items():
        measured[name].append(flow())

def medians(name, data_of):
    totals = [took for took, _ in measured[name]]
    data = [data_of(output) for _, output in measured[name]] if data_of else None
    return statistics.median(totals), statistics.median(data) if data else None

def report(title, peer, peer_data, ours, bare, bits, size=SIZE, goals=True):
    wire = 2 * size * bits / RATE
    peer_total, peer_phase = medians(peer, peer_data)
    our_total, our_phase = medians(ours, quorvel_data)
    print(title)
    if peer_phase:
        print("  %-18s %6.2f s  (data %.2f s)" % (peer, peer_total, peer_phase))
    else:
        print("  %-18s %6.2f s" % (peer, peer_total))
    print("  %-18s %6.2f s  (data %.2f s)" % (ours, our_total, our_phase))
    if bare:
        _, bare_phase = medians(bare, bare_data)
        print("  %-18s          (data %.2f s)" % (bare, bare_phase))
    print("  quorvel / %s: %.2f%s; quorvel's data / the wire (%.2f s): %.2f%s"
          % (peer, our_total / peer_total, " (goal <= 0.8)" if goals else "", wire, our_phase / wire,
             " (goal <= 1.2)" if goals else ""))
    if bare:
        print("  the bare client's data / the wire: %.2f; quorvel's data / the bare client's: %.2f"
              % (bare_phase / wire, our_phase / bare_phase))

print("Images written and read back at %d baud, median of %d, each run on a fresh board" % (RATE, RUNS))
report("Uno (optiboot on quorvel-avrboard), 30 KiB, 8N1:", "avrdude", avrdude_data, "quorvel stk500v1", "bare stk500v1", 10)
# stm32flash reads each block back as it goes and prints no phase times.
report("STM32F103 (quorvel-stm32boot), 30 KiB, 8E1:", "stm32flash", None, "quorvel stm32", "bare stm32", 11)
report("Mega 2560 (Debian's stk500v2 bootloader on quorvel-avrboard), 130 KiB, 8N1:", "avrdude wiring",
       avrdude_data, "quorvel stk500v2", None, 10, MEGA_SIZE, goals=False)
PYTHON
