#!/usr/bin/env bash
# The board-to-console relay of quorvel run by a session script, with and
# without an expect-re waiting through the flood, in one run: a pattern a
# backtracking search takes exponential time on, `(a+)+b`, against a board
# that sends only "a". Its console (standard output) is a pty.
#   - a flood of 1 MB/s for 3 s: the rate the console gets it at, median of 3;
#   - a flood as fast as the pty takes it (4 MiB): MB/s and CPU per MB, median of 3.
# Prints a table with the ratio of the run with the expect to the one
# without. Not part of ./test.sh: nothing passes or fails on speed.
#
# Usage: scripts/bench-expect.sh [path/to/quorvel]
# Without a path, quorvel is built (Release) in build-bench/.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/bench_build.sh
quorvel=$(bench_quorvel "${1:-}")

exec python3 - "$quorvel" <<'PYTHON'
import errno, fcntl, glob, os, pty, select, signal, statistics, subprocess, sys, tempfile, time, tty
sys.path.insert(0, "scripts")
from bench_pty import cpu_ns, nonblocking

QUORVEL = sys.argv[1]
RUNS = 3
PACED_RATE, PACED_SECONDS, PACED_STEP = 1_000_000, 3.0, 0.01
FAST = 4 * 1024 * 1024
MARK = b"<<READY>>"
SCRIPTS = {
    "without": "sleep 600000\n",
    "with": "expect-re (a+)+b within 600\n",
}


class Run:
    def __init__(self, kind, script_dir):
        self.board, self.board_slave = pty.openpty()
        tty.setraw(self.board_slave)
        self.console, console_slave = pty.openpty()
        tty.setraw(console_slave)
        script = os.path.join(script_dir, kind + ".qvs")
        with open(script, "w") as f:
            f.write(SCRIPTS[kind])
        self.process = subprocess.Popen(
            [QUORVEL, os.ttyname(self.board_slave), "b=115200", "-q", "--attach", "--script", script],
            stdin=subprocess.DEVNULL, stdout=console_slave, stderr=subprocess.DEVNULL, close_fds=True)
        os.close(console_slave)
        nonblocking(self.board)
        nonblocking(self.console)
        self.shown = 0
        self.tail = b""

    def read_console(self):
        try:
            data = os.read(self.console, 1 << 16)
        except OSError as e:
            if e.errno in (errno.EAGAIN, errno.EIO):
                return 0
            raise
        self.shown += len(data)
        self.tail = (self.tail + data)[-64:]
        return len(data)

    def wait_ready(self):
        deadline = time.monotonic() + 15
        next_mark = 0
        while MARK not in self.tail:
            now = time.monotonic()
            if now > deadline:
                raise SystemExit("quorvel did not start")
            if now >= next_mark:
                os.write(self.board, MARK)
                next_mark = now + 0.5
            select.select([self.console], [], [], 0.1)
            self.read_console()
        time.sleep(0.2)
        while self.read_console():
            pass
        self.shown = 0

    def flood(self, total, rate=None):
        """Sends `total` bytes of "a" (at `rate` bytes/s, or as fast as taken);
        returns seconds until the console had them all, and CPU ns."""
        data = b"a" * 65536
        sent = 0
        cpu_before = cpu_ns(self.process.pid)
        start = time.monotonic()
        while self.shown < total:
            allowed = total if rate is None else min(total, int((time.monotonic() - start) * rate) + 1)
            want_write = [self.board] if sent < allowed else []
            readable, writable, _ = select.select([self.console], want_write, [], PACED_STEP)
            if writable:
                try:
                    sent += os.write(self.board, data[:min(len(data), allowed - sent)])
                except BlockingIOError:
                    pass
            if readable:
                self.read_console()
            if time.monotonic() - start > 60:
                raise SystemExit(f"flood stalled at {self.shown} of {total} bytes")
        return time.monotonic() - start, cpu_ns(self.process.pid) - cpu_before

    def close(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for fd in (self.board, self.board_slave, self.console):
            os.close(fd)

def measure(kind, script_dir):
    paced, fast, cpu_per_mb = [], [], []
    for _ in range(RUNS):
        run = Run(kind, script_dir)
        try:
            run.wait_ready()
            total = int(PACED_RATE * PACED_SECONDS)
            seconds, _ = run.flood(total, PACED_RATE)
            paced.append(total / seconds / 1e6)
            run.shown = 0
            seconds, cpu = run.flood(FAST)
            fast.append(FAST / seconds / 1e6)
            cpu_per_mb.append(cpu / 1e6 / (FAST / 1e6))
            if run.process.poll() is not None:
                raise SystemExit(f"quorvel ended during the flood ({kind}): status {run.process.returncode}")
        finally:
            run.close()
    return statistics.median(paced), statistics.median(fast), statistics.median(cpu_per_mb)

with tempfile.TemporaryDirectory() as script_dir:
    without = measure("without", script_dir)
    with_expect = measure("with", script_dir)

print("| quorvel run by a script, console on a pty | without an expect | with `expect-re (a+)+b` | ratio (goal >= 0.8) |")
print("|---|---:|---:|---:|")
rows = [("board → console, a 1 MB/s flood for 3 s, MB/s (median of 3)", 0, "%.3f"),
        ("board → console, 4 MiB as fast as the pty takes it, MB/s (median of 3)", 1, "%.1f"),
        ("CPU per MB moved, ms user + system (median of 3)", 2, "%.1f")]
for label, index, form in rows:
    a, b = without[index], with_expect[index]
    print(f"| {label} | {form % a} | {form % b} | {b / a:.2f} |")
PYTHON
