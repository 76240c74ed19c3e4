#pragma once
// A session in-process, on socket pairs, with time passed by the test: the
// board and the keys are played from here, and a 5 s wait costs nothing.

#include "session.h"
#include "temp_dir.h"
#include "terminal/terminal_loop.h"
#include "test_clock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <climits>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace in_process {

// The line here is a socket: it has no DTR, so each reset pulse says it failed.
const std::string kResetSaid = "quorvel: reset failed: DTR can't be raised on \"\" (a pty or a network line has none)\n";

using std::chrono::milliseconds;


inline std::string reply(int status, int count)
{
    return std::string(1, static_cast<char>(status)) + static_cast<char>(count);
}

// One end of a socket pair, read with real-time limits (the other side
// runs on its own thread).
class End {
public:
    End() = default;
    ~End() { shut(); }
    End(const End&) = delete;
    End& operator=(const End&) = delete;
    void adopt(int fd) { fd_ = fd; }
    void shut()
    {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    void send(const std::string& bytes) { ASSERT_EQ(ssize_t(bytes.size()), write(fd_, bytes.data(), bytes.size())); }
    // Everything read so far, waiting until it holds `needle` (or up to `limit`).
    const std::string& take_until(const std::string& needle, milliseconds limit = milliseconds(3000))
    {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (got_.find(needle) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
            read_some(5);
        }
        return got_;
    }
    // What comes within `window` of real time.
    const std::string& take_for(milliseconds window)
    {
        const auto until = std::chrono::steady_clock::now() + window;
        while (std::chrono::steady_clock::now() < until) {
            read_some(5);
        }
        return got_;
    }
    void clear() { got_.clear(); }
    // As a worked example's dialogue reads the board's end.
    const std::string& received()
    {
        while (read_some(0)) {
        }
        return got_;
    }
    bool wait_for_count(size_t count, milliseconds limit)
    {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (got_.size() < count && std::chrono::steady_clock::now() < give_up) {
            read_some(5);
        }
        return got_.size() >= count;
    }
    int fd() const { return fd_; }

private:
    bool read_some(int milliseconds)
    {
        struct pollfd watch = {fd_, POLLIN, 0};
        if (poll(&watch, 1, milliseconds) > 0) {
            char bytes[4096];
            const ssize_t count = read(fd_, bytes, sizeof bytes);
            if (count > 0) {
                got_.append(bytes, static_cast<size_t>(count));
                return true;
            }
        }
        return false;
    }

    int fd_ = -1;
    std::string got_;
};

inline std::pair<int, int> socket_pair()
{
    int ends[2] = {-1, -1};
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends));
    return {ends[0], ends[1]};
}

// The program's working directory, where the board's file names lead, for
// the length of a scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path)
    {
        char here[PATH_MAX];
        EXPECT_NE(nullptr, getcwd(here, sizeof here));
        was_in_ = here;
        EXPECT_EQ(0, chdir(path.c_str()));
    }
    ~WorkingDirectory() { EXPECT_EQ(0, chdir(was_in_.c_str())); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::string was_in_;
};

class SessionInProcess : public ::testing::Test {
protected:
    SessionInProcess()
    {
        const auto line = socket_pair();
        const auto console = socket_pair();
        int messages[2];
        EXPECT_EQ(0, pipe2(messages, O_NONBLOCK));
        board.adopt(line.second);
        keyboard.adopt(console.second);
        errors.adopt(messages[0]);
        messages_write_ = messages[1];
        session = std::make_unique<Session>(clock, ConsoleDescriptors{console.first, messages_write_});
        session->port() = SerialPort(line.first);
    }
    ~SessionInProcess() override
    {
        if (loop_.valid() && session) {
            keyboard.send("\x18");
            // A test that stopped early may leave an upload waiting for an
            // answer on the test's clock: its waits run out here.
            for (int i = 0; i < 20 && !loop_ended(milliseconds(10)); ++i) {
                clock.advance(5000);
            }
            EXPECT_TRUE(loop_ended(std::chrono::seconds(5))) << "the loop did not end";
        }
        session.reset();
        close(messages_write_);
    }

    // The terminal loop on its own thread, after `first` (what the program
    // does before it, such as the upload) has run there.
    void start_loop(std::function<void()> first = {})
    {
        loop_ = std::async(std::launch::async, [this, first] {
            if (first) {
                first();
            }
            terminal_loop(*session);
        });
    }
    bool loop_ended(milliseconds within = milliseconds(3000))
    {
        return loop_.wait_for(within) == std::future_status::ready;
    }
    // Ctrl-X, and the session ends as the program's would.
    bool quit()
    {
        keyboard.send("\x18");
        const bool ended = loop_ended();
        if (ended) {
            loop_ = std::future<void>();
            session.reset();
        }
        return ended;
    }
    // A key the board must get: once it has, the loop has also taken every
    // board byte sent before it.
    void key_through(const std::string& key)
    {
        keyboard.send(key);
        ASSERT_NE(std::string::npos, board.take_until(key).find(key));
    }

    TestClock clock{TestClock::kMovedByTest};
    End board;
    End keyboard;  // keys typed here; the console's text read here
    End errors;
    std::unique_ptr<Session> session;
    bench::TempDir dir;

private:
    int messages_write_ = -1;
    std::future<void> loop_;
};

}  // namespace in_process
