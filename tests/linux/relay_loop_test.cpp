// The relay in-process: every byte arrives, in order, whatever the console or
// the line is doing, and the keys still act. The console and the line are
// socket pairs, so a console that does not read is simply one left unread.

#include "relay_text.h"
#include "session_in_process.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace {

using bench::board_text;
using bench::plain_keys;
using in_process::SessionInProcess;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// Writes its bytes into one end on a thread of its own, as fast as the
// other side takes them; it gives up when told to, as the other side may
// never read again.
class Feeder {
public:
    Feeder(int fd, std::string bytes) : bytes_(std::move(bytes)), thread_([this, fd] { feed(fd); }) {}
    ~Feeder()
    {
        stop_ = true;
        thread_.join();
    }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

    bool done() const { return written_ == bytes_.size(); }
    size_t written() const { return written_; }
    bool wait_done(milliseconds limit) const
    {
        const auto give_up = steady_clock::now() + limit;
        while (!done() && steady_clock::now() < give_up) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        return done();
    }
    // Until the other side has taken nothing for a while.
    void wait_stalled() const
    {
        size_t before = written_;
        for (int quiet = 0; quiet < 5 && !done(); before = written_) {
            std::this_thread::sleep_for(milliseconds(10));
            quiet = written_ == before ? quiet + 1 : 0;
        }
    }

private:
    void feed(int fd)
    {
        while (written_ < bytes_.size() && !stop_) {
            const ssize_t count = send(fd, bytes_.data() + written_, bytes_.size() - written_, MSG_NOSIGNAL);
            if (count > 0) {
                written_ += static_cast<size_t>(count);
            } else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return;
            } else {
                struct pollfd room = {fd, POLLOUT, 0};
                poll(&room, 1, 10);
            }
        }
    }

    const std::string bytes_;
    std::atomic<size_t> written_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What one read of `fd` gives, at most `most` bytes, waiting a little for it.
std::string read_at_most(int fd, size_t most)
{
    std::string bytes(most, '\0');
    struct pollfd watch = {fd, POLLIN, 0};
    if (poll(&watch, 1, 5) <= 0) {
        return "";
    }
    const ssize_t count = read(fd, &bytes[0], most);
    bytes.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return bytes;
}

class RelayLoop : public SessionInProcess {
protected:
    // The board sends far more than the program holds while the console
    // takes nothing: at rest, the line is left unread.
    void hold_the_console_under(const Feeder& sender)
    {
        sender.wait_stalled();
        ASSERT_TRUE(clock.wait_for_rest());
        EXPECT_FALSE(sender.done()) << "the line is left unread while the console takes nothing";
        EXPECT_EQ("", keyboard.take_for(milliseconds(0)));
    }
};

// Much more than the console's socket holds, read 4 KiB at a time with a
// pause between reads: the console's writes fall short, again and again.
TEST_F(RelayLoop, AConsoleThatReadsSlowlyLosesNothing)
{
    start_loop();
    const std::string text = board_text(1024 * 1024, 7);
    Feeder sender(board.fd(), text);
    std::string shown;
    const auto give_up = steady_clock::now() + seconds(30);
    while (shown.size() < text.size() && steady_clock::now() < give_up) {
        shown += read_at_most(keyboard.fd(), 4096);
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_TRUE(shown == text) << shown.size() << " of " << text.size() << " bytes shown";
    EXPECT_TRUE(quit());
}

// The console held (as by Ctrl-S): keys still reach the board and Ctrl-R
// still resets it; once the console reads again every byte shows.
TEST_F(RelayLoop, AHeldConsoleLosesNothingAndKeysStillAct)
{
    start_loop();
    const std::string text = board_text(3 * 1024 * 1024, 8);
    Feeder sender(board.fd(), text);
    hold_the_console_under(sender);
    key_through("key");
    const int64_t before_reset = clock.now();
    keyboard.send("\x12");
    EXPECT_NE(std::string::npos, errors.take_until(in_process::kResetSaid).find(in_process::kResetSaid))
        << "Ctrl-R resets while output is held";
    EXPECT_GE(clock.now() - before_reset, 500) << "the pulse was given";
    ASSERT_TRUE(keyboard.wait_for_count(text.size(), seconds(30))) << keyboard.received().size() << " of " << text.size();
    EXPECT_TRUE(keyboard.received() == text);
    EXPECT_TRUE(quit());
}

TEST_F(RelayLoop, CtrlXEndsTheProgramWhileTheConsoleIsHeld)
{
    start_loop();
    Feeder sender(board.fd(), board_text(3 * 1024 * 1024, 9));
    hold_the_console_under(sender);
    EXPECT_TRUE(quit()) << "the loop ends on Ctrl-X with the console held";
    EXPECT_EQ("\x18", board.take_until("\x18"));
}

// A board that does not read: keys wait in the program, in order, and all
// reach the board once it reads again; Ctrl-X still ends the program.
TEST_F(RelayLoop, KeysWaitForABoardThatDoesNotReadAndNoneIsLost)
{
    start_loop();
    const std::string keys = plain_keys(512 * 1024);  // more than the line socket holds
    {
        Feeder typing(keyboard.fd(), keys);
        ASSERT_TRUE(typing.wait_done(seconds(10))) << "keys are taken while the board reads none";
        board.send("still shown");
        EXPECT_NE(std::string::npos, keyboard.take_until("still shown").find("still shown"))
            << "the board's bytes are shown meanwhile";
        ASSERT_TRUE(board.wait_for_count(keys.size(), seconds(20))) << board.received().size() << " of " << keys.size();
        EXPECT_TRUE(board.received() == keys);
    }
    board.clear();
    Feeder typing(keyboard.fd(), keys);
    ASSERT_TRUE(typing.wait_done(seconds(10)));
    ASSERT_TRUE(clock.wait_for_rest());
    EXPECT_TRUE(quit()) << "Ctrl-X acts while keys wait for the line";
}

}  // namespace
