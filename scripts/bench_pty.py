"""What the benchmarks share: a process's CPU time and non-blocking ptys."""
import fcntl, glob, os


def cpu_ns(pid):
    """CPU time (user + system) of every thread of `pid` so far, in ns."""
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError):
            pass
    return total


def nonblocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
