// A board that sends file requests and does not read the answers (a line
// held back by flow control looks the same from here): what waits for the
// line stays within its limit, the line is left unread until the board takes
// its answers, every request is then answered, and Ctrl-X acts throughout.

#include "session_in_process.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

using in_process::SessionInProcess;
using std::chrono::milliseconds;

constexpr size_t kRequests = 8000;
constexpr size_t kReplySize = 2 + 255;  // status, count and 255 bytes of the file
const std::string kRead("\xe0R\xff", 3);

class LineQueue : public SessionInProcess {
protected:
    // The board opens a file big enough for every read, and the loop runs.
    void SetUp() override
    {
        const std::string big = dir.file("big.bin");
        ASSERT_EQ(0, truncate(dir.write("big.bin", "").c_str(), static_cast<off_t>(kRequests * 255)));
        start_loop();
        board.send("\xe0" "A" + std::string(1, static_cast<char>(big.size())) + big);
        ASSERT_EQ(std::string(2, '\0'), board.take_until(std::string(2, '\0')));
        board.clear();
    }

    // Sends read requests, without reading a reply, for as long as the host
    // takes them: returns how many it took before it left them unread for
    // `patience`.
    size_t send_until_unread(size_t most, int patience = 500)
    {
        size_t sent = 0;
        while (sent < most) {
            const ssize_t written = write(board.fd(), kRead.data(), kRead.size());
            if (written == static_cast<ssize_t>(kRead.size())) {
                ++sent;
                continue;
            }
            EXPECT_TRUE(written < 0 && errno == EAGAIN) << "a request cut in two";
            struct pollfd room = {board.fd(), POLLOUT, 0};
            if (poll(&room, 1, patience) == 0) {
                break;  // the host has stopped reading
            }
        }
        return sent;
    }
};

TEST_F(LineQueue, ABoardThatDoesNotReadItsAnswersHoldsTheLineNotMemory)
{
    const size_t taken = send_until_unread(kRequests);
    ASSERT_LT(taken, kRequests) << "the host read every request, whatever waited for the line";
    ASSERT_TRUE(clock.advance(0));
    EXPECT_LE(session->line_output().pending(), kLineQueueBytes + kReplySize);

    // The board reads its answers: the rest of its requests are taken and
    // answered, none lost, none twice.
    size_t sent = taken;
    for (int idle = 0; board.received().size() < kRequests * kReplySize && idle < 200;) {
        sent += send_until_unread(kRequests - sent, 5);
        const size_t had = board.received().size();
        board.take_for(milliseconds(5));
        idle = board.received().size() == had ? idle + 1 : 0;
    }
    EXPECT_EQ(kRequests, sent);
    EXPECT_EQ(kRequests * kReplySize, board.take_for(milliseconds(200)).size()) << "answers lost or doubled";
}

TEST_F(LineQueue, CtrlXEndsTheProgramWhileTheLineIsFull)
{
    ASSERT_LT(send_until_unread(kRequests), kRequests);
    EXPECT_TRUE(quit()) << "Ctrl-X did not end the loop while answers waited for the line";
}

}  // namespace
