#!/usr/bin/env bash
# Board-to-console relay of quorvel side by side with picocom and tio, on
# ptys of this machine, in one run:
#   - a 2 MiB flood from the board: bytes/s and CPU (user+system) per MB,
#     medians of 5 runs;
#   - bytes lost when the console reads 64 bytes every 5 ms while the board
#     sends 100 000 bytes;
#   - CPU while idle.
# Prints a table with quorvel's ratio to each peer. Not part of ./test.sh.
#
# Usage: scripts/bench-quorvel.sh [path/to/quorvel]
# Without a path, quorvel is built (Release) in build-bench/.
set -euo pipefail
cd "$(dirname "$0")/.."

install_missing() {
  local missing=()
  for tool in "$@"; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
install_missing picocom tio python3

source scripts/bench_build.sh
quorvel=$(bench_quorvel "${1:-}")

exec python3 - "$quorvel" <<'PYTHON'
import errno, fcntl, glob, os, pty, select, signal, statistics, subprocess, sys, termios, time, tty
sys.path.insert(0, "scripts")
from bench_pty import cpu_ns, nonblocking

QUORVEL = sys.argv[1]
FLOOD = 2 * 1024 * 1024
RUNS = 5
SLOW_TOTAL = 100_000
SLOW_READ, SLOW_EVERY = 64, 0.005
READY = b"<<ready>>"
RELAYING = b"<<relaying>>"

def commands(port):
    return {
        "quorvel": [QUORVEL, port, "b=115200"],
        "picocom": ["picocom", "-q", "-b", "115200", "--noreset", "--nolock", port],
        "tio": ["tio", "--mute", "-b", "115200", port],
    }

def flood_bytes(size):
    # Printable text without line endings: every console shows it unchanged.
    line = bytes(range(0x20, 0x7F))
    return (line * (size // len(line) + 1))[:size]


class Run:
    """One program between a board pty and a console pty."""
    def __init__(self, name):
        self.board, board_slave = pty.openpty()
        tty.setraw(board_slave)
        self.board_slave = board_slave  # kept open: the board side never sees a hang-up
        self.console, console_slave = pty.openpty()
        port = os.ttyname(board_slave)
        def child_setup():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        self.process = subprocess.Popen(commands(port)[name], stdin=console_slave, stdout=console_slave,
                                        stderr=subprocess.DEVNULL, preexec_fn=child_setup, close_fds=True)
        os.close(console_slave)
        nonblocking(self.board)
        nonblocking(self.console)
        self.shown = bytearray()

    def read_console(self, most=1 << 16):
        try:
            data = os.read(self.console, most)
        except OSError as e:
            if e.errno in (errno.EAGAIN, errno.EIO):
                return 0
            raise
        self.shown += data
        return len(data)

    def wait_ready(self):
        # A program may show what the board sent before its loop runs (quorvel
        # shows it as the reset pulse ends, then waits 500 ms): a second mark,
        # sent once the first has shown, shows only when bytes are relayed as
        # they come. A flood started before then would count that wait.
        self.show_mark(READY)
        self.show_mark(RELAYING)
        time.sleep(0.3)
        while self.read_console():
            pass
        self.shown.clear()

    def show_mark(self, mark):
        # A program may flush the port as it opens it: the mark is sent again
        # until it shows.
        deadline = time.monotonic() + 15
        next_mark = 0
        while mark not in self.shown:
            now = time.monotonic()
            if now > deadline:
                raise SystemExit("program did not start: " + repr(bytes(self.shown[-200:])))
            if now >= next_mark:
                os.write(self.board, mark)
                next_mark = now + 0.5
            select.select([self.console], [], [], 0.1)
            self.read_console()

    def flood(self, data):
        """Sends data from the board while draining the console; returns seconds, CPU ns."""
        sent = 0
        cpu_before = cpu_ns(self.process.pid)
        start = time.monotonic()
        while len(self.shown) < len(data):
            want_write = [self.board] if sent < len(data) else []
            readable, writable, _ = select.select([self.console], want_write, [], 5)
            if not readable and not writable:
                raise SystemExit(f"flood stalled at {len(self.shown)} of {len(data)} bytes")
            if writable:
                try:
                    sent += os.write(self.board, data[sent:sent + 65536])
                except BlockingIOError:
                    pass
            if readable:
                self.read_console()
        elapsed = time.monotonic() - start
        return elapsed, cpu_ns(self.process.pid) - cpu_before

    def slow_console(self, data):
        """Console reads 64 bytes every 5 ms; returns how many bytes never showed."""
        sent = 0
        quiet_since = time.monotonic()
        while True:
            if sent < len(data):
                try:
                    sent += os.write(self.board, data[sent:sent + 4096])
                except BlockingIOError:
                    pass
            time.sleep(SLOW_EVERY)
            if self.read_console(SLOW_READ):
                quiet_since = time.monotonic()
            elif sent == len(data) and time.monotonic() - quiet_since > 1.5:
                break
        return len(data) - len(self.shown)

    def idle_cpu_percent(self, seconds=3.0):
        before = cpu_ns(self.process.pid)
        time.sleep(seconds)
        return 100.0 * (cpu_ns(self.process.pid) - before) / (seconds * 1e9)

    def close(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for fd in (self.board, self.board_slave, self.console):
            os.close(fd)

def measure(name):
    data = flood_bytes(FLOOD)
    rates, cpu_per_mb = [], []
    idle = None
    for index in range(RUNS):
        run = Run(name)
        try:
            run.wait_ready()
            if index == 0:
                idle = run.idle_cpu_percent()
            seconds, cpu = run.flood(data)
            if bytes(run.shown[:len(data)]) != data:
                raise SystemExit(f"{name}: the flood was not shown byte for byte")
            rates.append(len(data) / seconds)
            cpu_per_mb.append(cpu / 1e6 / (len(data) / 1e6))
        finally:
            run.close()
    run = Run(name)
    try:
        run.wait_ready()
        lost = run.slow_console(flood_bytes(SLOW_TOTAL))
    finally:
        run.close()
    return {"rate": statistics.median(rates), "cpu": statistics.median(cpu_per_mb), "lost": lost, "idle": idle,
            "rates": rates, "cpus": cpu_per_mb}

def ratio(a, b):
    return f"{a / b:.3g}x" if b else ("=" if a == b else "-")

results = {}
for name in ("quorvel", "picocom", "tio"):
    print(f"measuring {name} ...", file=sys.stderr, flush=True)
    results[name] = measure(name)
q, p, t = results["quorvel"], results["picocom"], results["tio"]
rows = [
    ("flood 2 MiB, MB/s (median of 5)", "rate", lambda v: f"{v / 1e6:.1f}"),
    ("CPU per MB, ms user+sys (median of 5)", "cpu", lambda v: f"{v:.1f}"),
    (f"bytes lost, console 64 B / 5 ms (of {SLOW_TOTAL})", "lost", lambda v: f"{v}"),
    ("idle CPU, % of a core", "idle", lambda v: f"{v:.2f}"),
]
print("console: a pty (a terminal), keyboard and output alike, for every program")
print(f"{'measure':44} {'quorvel':>9} {'picocom':>9} {'tio':>9} {'q/picocom':>10} {'q/tio':>8}")
for label, key, fmt in rows:
    print(f"{label:44} {fmt(q[key]):>9} {fmt(p[key]):>9} {fmt(t[key]):>9} "
          f"{ratio(q[key], p[key]):>10} {ratio(q[key], t[key]):>8}")
print()
for name, r in results.items():
    print(f"{name}: MB/s per run " + " ".join(f"{v / 1e6:.1f}" for v in r["rates"])
          + "; CPU ms/MB per run " + " ".join(f"{v:.1f}" for v in r["cpus"]))
PYTHON
