// The terminal loop and the HEX upload in-process, against a session on a
// socket pair, with time passed by the test: the board and the keys are
// played from here, and a 5 s wait costs nothing.

#include "session_in_process.h"
#include "upload.h"

#include <cerrno>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>

namespace {

using in_process::reply;
using in_process::SessionInProcess;
using std::chrono::milliseconds;

// A request that trickles does not hold the keys: they are read, and Ctrl-X
// ends the program at once, long before the request's next byte is due.
TEST_F(SessionInProcess, CtrlXEndsTheProgramWhileARequestTrickles)
{
    start_loop();
    board.send(std::string("\xe0W\xff" "abc"));
    keyboard.send("k");
    ASSERT_TRUE(clock.advance(0));
    EXPECT_EQ("", board.take_for(milliseconds(30))) << "a key waits for the answer";
    const int64_t started = clock.now();
    keyboard.send("\x18");
    ASSERT_TRUE(loop_ended());
    EXPECT_LT(clock.now() - started, 5000) << "the request's deadline was not waited for";
    EXPECT_EQ("k\x18", board.take_for(milliseconds(50))) << "the keys, and no answer to a request never whole";
}

// The board reads the answer right after its request: keys typed meanwhile
// come after the answer, none lost.
TEST_F(SessionInProcess, KeysTypedDuringARequestFollowItsAnswer)
{
    start_loop();
    board.send(std::string("\xe0Z\x02" "a"));
    keyboard.send("key");
    ASSERT_TRUE(clock.advance(0));
    board.send("b");
    EXPECT_EQ(reply(0, 0) + "key", board.take_until(reply(0, 0) + "key"));
    keyboard.send("more");
    EXPECT_EQ(reply(0, 0) + "keymore", board.take_until("more")) << "keys go straight out again";
}

// Each byte may come 5 s after the one before; then the request is served
// with what came, and the terminal goes on.
TEST_F(SessionInProcess, AStalledRequestIsAnsweredFiveSecondsAfterTheBoardsLastByte)
{
    start_loop();
    const std::string name = dir.file("late.bin");
    board.send(std::string("\xe0" "B") + static_cast<char>(name.size()) + name);
    ASSERT_EQ(reply(0, 0), board.take_until(reply(0, 0)));
    struct Case {
        std::string bytes;
        std::string reply;
    };
    const Case cases[] = {
        {"\xe0", reply(0, 0)},                                // no command, no length
        {"\xe0W", reply(ETIMEDOUT, 0)},                       // no length
        {std::string("\xe0W\x03" "a"), reply(ETIMEDOUT, 0)},  // a write cut short writes nothing
        {std::string("\xe0W\xff" "abc"), reply(ETIMEDOUT, 0)},  // 252 bytes missing: still one wait
        {std::string("\xe0Z\x02" "a"), reply(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(1));
        board.clear();
        board.send(c.bytes);
        ASSERT_TRUE(clock.advance(4999));
        EXPECT_EQ("", board.take_for(milliseconds(30))) << "answered before the byte was due";
        ASSERT_TRUE(clock.advance(1));
        EXPECT_EQ(c.reply, board.take_until(c.reply));
    }
    board.send("awake");
    EXPECT_EQ("awake", keyboard.take_until("awake")) << "the terminal goes on; no request byte was shown";
    ASSERT_TRUE(quit());
    EXPECT_EQ("", dir.read("late.bin")) << "a write cut short writes nothing";
}

// Bytes that come in time keep the request alive: each one moves the deadline.
TEST_F(SessionInProcess, EachByteOfARequestMovesItsDeadline)
{
    start_loop();
    board.send(std::string("\xe0Z\x03" "a"));
    ASSERT_TRUE(clock.advance(4000));
    board.send("b");
    ASSERT_TRUE(clock.advance(4000));
    EXPECT_EQ("", board.take_for(milliseconds(30))) << "8 s after the escape, 4 s after the last byte";
    ASSERT_TRUE(clock.advance(1000));
    EXPECT_EQ(reply(0, 0), board.take_until(reply(0, 0)));
}

// The upload on a silent board: the first line goes out, 5 s pass, and it
// ends with "No answer" without sending more.
TEST_F(SessionInProcess, AHexUploadToASilentBoardGivesNoAnswerAfterFiveSeconds)
{
    const std::string path = dir.write("prog.hex", ":00000001FF\n:00000001FF\n");
    auto upload = std::async(std::launch::async, [this, path] { envia_hex(*session, path.c_str()); });
    EXPECT_EQ(":00000001FF\n", board.take_until("\n"));
    ASSERT_TRUE(clock.advance(4999));
    EXPECT_EQ("", errors.take_for(milliseconds(30)));
    ASSERT_TRUE(clock.advance(1));
    ASSERT_EQ(std::future_status::ready, upload.wait_for(std::chrono::seconds(3)));
    EXPECT_EQ("No answer\n", errors.take_until("\n"));
    EXPECT_EQ(":00000001FF\n", board.take_for(milliseconds(30))) << "nothing more was sent";
}

}  // namespace
