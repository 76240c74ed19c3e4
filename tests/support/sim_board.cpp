#include "sim_board.h"

#include "pty_line.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr int kIdleMilliseconds = 10;

// Waits for room as long as it takes, unless the board is being stopped: a
// board that floods a line nobody reads any more must not hold its own end.
void write_all(int fd, int stop, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                struct pollfd watch[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
                if (poll(watch, 2, 100) > 0 && watch[1].revents != 0) {
                    return;
                }
                continue;
            }
            return;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
}

}  // namespace

SimBoard::SimBoard()
{
    const ptyboard::RawPty pty = ptyboard::open_raw_pty();
    master_ = pty.master;
    slave_ = pty.slave;
    port_path_ = pty.slave_path;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);  // writes wait in write_all's poll
    if (pipe2(stop_pipe_, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    reader_ = std::thread([this] { read_loop(); });
}

SimBoard::~SimBoard()
{
    (void)!write(stop_pipe_[1], "x", 1);
    if (reader_.joinable()) {
        reader_.join();
    }
    for (int fd : {master_, slave_, stop_pipe_[0], stop_pipe_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

struct termios SimBoard::line_settings() const
{
    struct termios settings {};
    tcgetattr(slave_, &settings);
    return settings;
}

bool SimBoard::exclusive() const
{
    int flag = 0;
    return ioctl(slave_, TIOCGEXCL, &flag) == 0 && flag != 0;
}

void SimBoard::set_line_settings(const struct termios& settings)
{
    tcsetattr(slave_, TCSANOW, &settings);
}

void SimBoard::run(std::shared_ptr<Firmware> firmware)
{
    std::lock_guard<std::mutex> lock(mutex_);
    firmware_ = std::move(firmware);
}

void SimBoard::send(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(write_mutex_);
    if (master_ >= 0) {
        write_all(master_, stop_pipe_[0], bytes.data(), bytes.size());
    }
}

void SimBoard::send(const std::vector<uint8_t>& bytes)
{
    send(std::string(bytes.begin(), bytes.end()));
}

std::string SimBoard::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void SimBoard::clear_received()
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

bool SimBoard::wait_for(const std::string& needle, milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return received_.find(needle) != std::string::npos; });
}

bool SimBoard::wait_for_count(size_t count, milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

void SimBoard::hang_up()
{
    // The reader thread may be polling the master: stop it first.
    (void)!write(stop_pipe_[1], "x", 1);
    if (reader_.joinable()) {
        reader_.join();
    }
    std::lock_guard<std::mutex> lock(write_mutex_);
    close(master_);
    master_ = -1;
    // The slave stays open until the board is gone: it keeps the pty's number
    // taken, so a program looking for its line again can't open another
    // test's new pty under the same /dev/pts name (a hung-up pty can't be
    // opened again).
}

void SimBoard::hold_reading(bool hold)
{
    reading_held_ = hold;
}

void SimBoard::read_loop()
{
    for (;;) {
        const short line_events = reading_held_ ? 0 : POLLIN;
        struct pollfd watch[2] = {{master_, line_events, 0}, {stop_pipe_[0], POLLIN, 0}};
        const int ready = poll(watch, 2, kIdleMilliseconds);
        if (ready > 0 && watch[1].revents != 0) {
            return;
        }
        if (ready <= 0 || (watch[0].revents & POLLIN) == 0) {
            std::shared_ptr<Firmware> firmware;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                firmware = firmware_;
            }
            if (firmware) {
                firmware->on_idle(*this);
            }
            continue;
        }
        char chunk[512];
        const ssize_t count = read(master_, chunk, sizeof chunk);
        if (count <= 0) {
            continue;
        }
        // Bytes belong to the firmware that ran when they were counted: once a
        // test has seen them arrive, a new firmware never gets them.
        std::shared_ptr<Firmware> firmware;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(chunk, static_cast<size_t>(count));
            firmware = firmware_;
        }
        arrived_.notify_all();
        if (firmware) {
            for (ssize_t i = 0; i < count; ++i) {
                firmware->on_byte(*this, static_cast<uint8_t>(chunk[i]));
            }
        }
    }
}

LineLoader::LineLoader(std::vector<std::string> replies, milliseconds gap)
    : replies_(std::move(replies)), gap_(gap)
{
}

void LineLoader::on_byte(SimBoard& board, uint8_t byte)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current_.push_back(static_cast<char>(byte));
        last_byte_ = std::chrono::steady_clock::now();
    }
    bool complete = byte == '\n';
    {
        std::lock_guard<std::mutex> lock(mutex_);
        complete = complete || (piece_limit_ > 0 && current_.size() >= piece_limit_);
    }
    if (complete) {
        finish_piece(board);
    }
}

void LineLoader::on_idle(SimBoard& board)
{
    bool quiet_piece = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quiet_piece = !current_.empty() && std::chrono::steady_clock::now() - last_byte_ >= gap_;
    }
    if (quiet_piece) {
        finish_piece(board);
    }
}

void LineLoader::finish_piece(SimBoard& board)
{
    std::string reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t index = pieces_.size();
        pieces_.push_back(current_);
        current_.clear();
        if (!replies_.empty()) {
            reply = replies_[index < replies_.size() ? index : replies_.size() - 1];
        }
    }
    if (!reply.empty()) {
        board.send(reply);
    }
}

void LineLoader::answer_every(size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    piece_limit_ = bytes;
}

std::vector<std::string> LineLoader::pieces() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pieces_;
}

}  // namespace bench
