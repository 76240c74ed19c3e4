#include "pty_line.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace ptyboard {

namespace {

constexpr int kFullLineWaitMilliseconds = 100;
constexpr int kFullLineGiveUpMilliseconds = 10000;

}  // namespace

RawPty open_raw_pty()
{
    RawPty pty;
    char name[256] = {};
    if (openpty(&pty.master, &pty.slave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    pty.slave_path = name;
    fcntl(pty.master, F_SETFD, FD_CLOEXEC);
    fcntl(pty.slave, F_SETFD, FD_CLOEXEC);
    // A fresh pty is cooked.
    struct termios raw;
    tcgetattr(pty.slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(pty.slave, TCSANOW, &raw);
    return pty;
}

PtyLine::PtyLine()
{
    const RawPty pty = open_raw_pty();
    master_ = pty.master;
    slave_ = pty.slave;
    port_path_ = pty.slave_path;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

PtyLine::~PtyLine()
{
    for (int fd : {master_, slave_, wake_pipe_[0], wake_pipe_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void PtyLine::send(const std::string& bytes)
{
    const char* data = bytes.data();
    size_t left = bytes.size();
    int waited = 0;
    while (left > 0 && waited < kFullLineGiveUpMilliseconds) {
        const ssize_t written = write(master_, data, left);
        if (written > 0) {
            data += written;
            left -= static_cast<size_t>(written);
            waited = 0;
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            struct pollfd watch = {master_, POLLOUT, 0};
            poll(&watch, 1, kFullLineWaitMilliseconds);
            waited += kFullLineWaitMilliseconds;
        }
    }
}

void PtyLine::send(uint8_t byte)
{
    send(std::string(1, static_cast<char>(byte)));
}

int PtyLine::receive(int timeout_ms)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (next_ == buffered_) {
        // Rounded up: a wait of less than a millisecond would be a poll of 0, a spin.
        const auto left_us = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        const auto left = (left_us + 999) / 1000;
        struct pollfd watch[2] = {{master_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        const int ready = poll(watch, 2, left > 0 ? static_cast<int>(left) : 0);
        if (ready > 0 && watch[1].revents != 0) {
            char drained[64];
            while (read(wake_pipe_[0], drained, sizeof drained) > 0) {
            }
            return -1;
        }
        if (ready > 0 && (watch[0].revents & POLLIN) != 0) {
            const ssize_t count = read(master_, buffer_, sizeof buffer_);
            if (count > 0) {
                buffered_ = static_cast<size_t>(count);
                next_ = 0;
                break;
            }
        }
        if (Clock::now() >= deadline) {
            return -1;
        }
    }
    return buffer_[next_++];
}

unsigned PtyLine::host_rate() const
{
    static const struct {
        speed_t speed;
        unsigned baud;
    } rates[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
                 {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
                 {B230400, 230400}, {B460800, 460800}, {B500000, 500000}, {B576000, 576000},
                 {B921600, 921600}, {B1000000, 1000000}};
    struct termios settings;
    if (tcgetattr(master_, &settings) != 0) {
        return 0;
    }
    for (const auto& rate : rates) {
        if (rate.speed == cfgetospeed(&settings)) {
            return rate.baud;
        }
    }
    return 0;
}

void PtyLine::wake()
{
    (void)!write(wake_pipe_[1], "w", 1);
}

}  // namespace ptyboard
