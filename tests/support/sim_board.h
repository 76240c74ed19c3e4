#pragma once
// The board end of a serial line: the master side of a pty whose slave the
// program under test opens as its serial port. A reader thread keeps every
// byte that arrives and hands it to the board's firmware, which may answer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

namespace bench {

using std::chrono::milliseconds;

class SimBoard;

// What runs on the board. Called on the reader thread, one byte at a time;
// on_idle when nothing has arrived for a while (about 10 ms).
class Firmware {
public:
    virtual ~Firmware() = default;
    virtual void on_byte(SimBoard& board, uint8_t byte) = 0;
    virtual void on_idle(SimBoard& /*board*/) {}
};

class SimBoard {
public:
    SimBoard();
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // Path of the pty slave, e.g. "/dev/pts/7": the program's serial port.
    const std::string& port_path() const { return port_path_; }
    // The line's current settings, as the program left them.
    struct termios line_settings() const;
    // Whether the line is in exclusive mode (TIOCEXCL): other opens refused.
    bool exclusive() const;
    // Puts the line in a given state, as an earlier program might have left it.
    void set_line_settings(const struct termios& settings);

    // Replaces the firmware (nullptr: a board that only listens).
    void run(std::shared_ptr<Firmware> firmware);

    void send(const std::string& bytes);
    void send(const std::vector<uint8_t>& bytes);

    // Everything received since the start (or since clear_received).
    std::string received() const;
    void clear_received();
    // Waits until `needle` has been received, or until the time is up.
    bool wait_for(const std::string& needle, milliseconds timeout) const;
    // Waits until at least `count` bytes have been received.
    bool wait_for_count(size_t count, milliseconds timeout) const;

    // Closes the master side: the program then sees the line go away.
    void hang_up();

    // While held, the board reads nothing: what the program writes to the
    // line stays in the pty until it is full, as with a board that does not
    // read (or a line held back by flow control).
    void hold_reading(bool hold);

private:
    void read_loop();

    int master_ = -1;
    int slave_ = -1;  // kept open so the master never reads EIO between runs
    std::string port_path_;
    int stop_pipe_[2] = {-1, -1};

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::string received_;
    std::shared_ptr<Firmware> firmware_;
    std::mutex write_mutex_;
    std::atomic<bool> reading_held_{false};
    std::thread reader_;
};

// A line loader: answers each piece of text it receives. A piece ends at a
// '\n' or when the line has been quiet for `gap` (the host sends a long line
// in pieces and waits for a reply to each). The reply for piece i comes from
// `replies` (the last one repeats); an empty reply means silence.
class LineLoader : public Firmware {
public:
    explicit LineLoader(std::vector<std::string> replies = {"."}, milliseconds gap = milliseconds(150));
    void on_byte(SimBoard& board, uint8_t byte) override;
    void on_idle(SimBoard& board) override;
    // The pieces received so far, each with its own ending bytes.
    std::vector<std::string> pieces() const;
    // Also ends a piece once it holds `bytes` bytes (0: only '\n' and the gap do).
    void answer_every(size_t bytes);

private:
    void finish_piece(SimBoard& board);

    std::vector<std::string> replies_;
    milliseconds gap_;
    size_t piece_limit_ = 0;
    mutable std::mutex mutex_;
    std::string current_;
    std::chrono::steady_clock::time_point last_byte_;
    std::vector<std::string> pieces_;
};

}  // namespace bench
