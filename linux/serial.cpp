#include "serial.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <cerrno>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

int sd = -1;
struct termios mytty;

namespace {

constexpr useconds_t kPulseMicroseconds = 500000;
const char kPortInUse[] = "Port in use by another program";

struct SpeedEntry {
    int rate;
    speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {4800, B4800}, {9600, B9600}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};
constexpr SpeedEntry kFallbackSpeed = {19200, B19200};

SpeedEntry speed_for(int rate)
{
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.rate == rate) {
            return entry;
        }
    }
    return kFallbackSpeed;
}

void clear_modem_line(int line)
{
    if (ioctl(sd, TIOCMBIC, &line) < 0) {
        perror("ioctl failed");
    }
}

// Raw 8-bit line; stop bits, flow control, CLOCAL, CREAD and c_cc stay as found.
void make_raw(struct termios& tio)
{
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB);
    tio.c_cflag |= CS8;
}

int close_serial_after_error()
{
    perror(nullptr);
    close(sd);
    sd = -1;
    return -1;
}

void report_open_failure(const char* path, const char* reason)
{
    fprintf(stderr, "\nUnable to open \"%s\": %s\n", path, reason);
}

// Another program holding the port would split the board's bytes with us and
// see its board reset. The lock is advisory: programs that take it (picocom,
// tio) are kept out by it; TIOCEXCL keeps out other openers, root excepted.
// A file system without flock can't say "in use", so that failure is let pass.
bool take_port(const char* path)
{
    if (flock(sd, LOCK_EX | LOCK_NB) < 0 && errno == EWOULDBLOCK) {
        report_open_failure(path, kPortInUse);
        close(sd);
        sd = -1;
        return false;
    }
    ioctl(sd, TIOCEXCL);
    return true;
}

}  // namespace

int OpenSerial(const char* path, int rate)
{
    // Without O_NOCTTY the port would become our controlling terminal when we
    // have none, and its hang-up would kill us with SIGHUP.
    sd = open(path, O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (sd < 0) {
        std::string prefix = std::string("\nUnable to open \"") + path + "\"";
        perror(prefix.c_str());
        return -1;
    }
    if (!take_port(path)) {
        return -1;
    }
    clear_modem_line(TIOCM_DTR);
    clear_modem_line(TIOCM_RTS);

    if (tcgetattr(sd, &mytty) < 0) {
        return close_serial_after_error();
    }
    make_raw(mytty);
    const SpeedEntry speed = speed_for(rate);
    cfsetispeed(&mytty, speed.speed);
    cfsetospeed(&mytty, speed.speed);
    if (tcsetattr(sd, TCSANOW, &mytty) < 0) {
        return close_serial_after_error();
    }
    fprintf(stderr,
            "Terminal 2012-1: Opened \"%s\" @ %d baud\nCtrl-X to exit\nCtrl-R RESET remote device\n",
            path, speed.rate);
    return 0;
}

void sleep_through_signals(useconds_t microseconds)
{
    struct timespec left = {static_cast<time_t>(microseconds / 1000000),
                            static_cast<long>(microseconds % 1000000) * 1000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void close_serial()
{
    // The exclusive flag outlives us while anyone else keeps the port open.
    ioctl(sd, TIOCNXCL);
    close(sd);
    sd = -1;
}

void reset(void (*before_release)())
{
    int dtr = TIOCM_DTR;
    if (ioctl(sd, TIOCMBIS, &dtr) < 0) {
        perror("ioctl");
    }
    sleep_through_signals(kPulseMicroseconds);
    if (before_release != nullptr) {
        before_release();
    }
    ioctl(sd, TIOCMBIC, &dtr);
}

bool wait_readable(int fd, int milliseconds)
{
    struct pollfd watch = {fd, POLLIN, 0};
    return poll(&watch, 1, milliseconds) > 0;
}
