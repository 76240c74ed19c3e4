"""A bare client of a stock bootloader, for scripts/bench-loaders.sh: the
same entry and the same commands as quorvel's loader (stk500v1: a page's
address sent with the page, 256-byte reads; stm32: 256-byte blocks), each
answer waited for before the next command, and nothing else: no file to
read, no messages, no progress. Its data phase is what the board and the
protocol allow, whatever the host.

Usage: bench_bare_loader.py stk500v1|stm32 PORT IMAGE.bin
Prints "data SECONDS" (writing and reading back); exits 1 on any wrong answer.
"""
import fcntl, os, select, struct, sys, termios, time

RATE = termios.B115200
DTR, RTS = termios.TIOCM_DTR, termios.TIOCM_RTS


class Line:
    def __init__(self, path, even_parity):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        attrs = termios.tcgetattr(self.fd)
        attrs[0] = attrs[1] = attrs[3] = 0  # raw: no input, output or local processing
        attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL | (termios.PARENB if even_parity else 0)
        attrs[4] = attrs[5] = RATE
        attrs[6][termios.VMIN], attrs[6][termios.VTIME] = 0, 0
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.pending = b""

    def lines(self, raised, bits):
        request = termios.TIOCMBIS if raised else termios.TIOCMBIC
        fcntl.ioctl(self.fd, request, struct.pack("I", bits))

    def send(self, data):
        while data:
            data = data[os.write(self.fd, data):]

    def receive(self, count, seconds=1.0):
        end = time.monotonic() + seconds
        while len(self.pending) < count:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                break
            self.pending += os.read(self.fd, 4096)
        got, self.pending = self.pending[:count], self.pending[count:]
        return got

    def drop_input(self):
        termios.tcflush(self.fd, termios.TCIFLUSH)
        self.pending = b""


def expect(got, wanted, what):
    if got != wanted:
        sys.exit("bench_bare_loader: %s: got %s, wanted %s" % (what, got.hex(" "), wanted.hex(" ")))


def stk500v1(line, image):
    # The Arduino auto-reset, as quorvel's entry gives it.
    line.lines(False, DTR | RTS)
    time.sleep(0.010)
    line.lines(True, DTR | RTS)
    time.sleep(0.010)
    line.lines(False, DTR | RTS)
    for _ in range(10):
        line.drop_input()
        line.send(b"\x30\x20")
        if line.receive(2, 0.150) == b"\x14\x10":
            break
    else:
        sys.exit("bench_bare_loader: no sync")
    line.send(b"\x50\x20")
    expect(line.receive(2), b"\x14\x10", "enter programming")
    began = time.monotonic()
    for at in range(0, len(image), 128):
        page = image[at:at + 128]
        word = at // 2
        line.send(bytes([0x55, word & 0xFF, word >> 8, 0x20, 0x64, 0, len(page), ord("F")]) + page + b"\x20")
        expect(line.receive(4), b"\x14\x10\x14\x10", "page at 0x%04X" % at)
    for at in range(0, len(image), 256):
        count = min(256, len(image) - at)
        word = at // 2
        line.send(bytes([0x55, word & 0xFF, word >> 8, 0x20, 0x74, count >> 8, count & 0xFF, ord("F"), 0x20]))
        expect(line.receive(count + 4), b"\x14\x10\x14" + image[at:at + count] + b"\x10", "read at 0x%04X" % at)
    took = time.monotonic() - began
    line.send(b"\x51\x20")
    expect(line.receive(2), b"\x14\x10", "leave programming")
    return took


def xor(data):
    total = 0
    for byte in data:
        total ^= byte
    return total


def stm32(line, image):
    ack = b"\x79"
    base = 0x08000000

    def command(code, what):
        line.send(bytes([code, code ^ 0xFF]))
        expect(line.receive(1), ack, what)

    def address(at, what):
        data = struct.pack(">I", at)
        line.send(data + bytes([xor(data)]))
        expect(line.receive(1), ack, what)

    # RTS holds BOOT0 high, DTR holds the reset: quorvel's entry.
    line.lines(True, RTS | DTR)
    time.sleep(0.100)
    line.lines(False, DTR)
    time.sleep(0.100)
    for _ in range(10):
        line.drop_input()
        line.send(b"\x7f")
        if line.receive(1, 0.200) in (b"\x79", b"\x1f"):
            break
    else:
        sys.exit("bench_bare_loader: no sync")
    pages = list(range((len(image) + 1023) // 1024))  # the F103's 1 KiB pages the image covers
    command(0x43, "erase")
    erase = bytes([len(pages) - 1] + pages)
    line.send(erase + bytes([xor(erase)]))
    expect(line.receive(1, 5 + 0.1 * len(pages)), ack, "erase's pages")
    began = time.monotonic()
    for at in range(0, len(image), 256):
        block = image[at:at + 256]
        command(0x31, "write memory")
        address(base + at, "write address")
        data = bytes([len(block) - 1]) + block
        line.send(data + bytes([xor(data)]))
        expect(line.receive(1), ack, "block at 0x%08X" % (base + at))
    for at in range(0, len(image), 256):
        count = min(256, len(image) - at)
        command(0x11, "read memory")
        address(base + at, "read address")
        line.send(bytes([count - 1, (count - 1) ^ 0xFF]))
        expect(line.receive(count + 1), ack + image[at:at + count], "read at 0x%08X" % (base + at))
    took = time.monotonic() - began
    command(0x21, "go")
    address(base, "go address")
    line.lines(False, RTS)
    return took


def main():
    protocol, port, path = sys.argv[1:4]
    image = open(path, "rb").read()
    line = Line(port, even_parity=protocol == "stm32")
    took = {"stk500v1": stk500v1, "stm32": stm32}[protocol](line, image)
    print("data %.3f" % took)


if __name__ == "__main__":
    main()
