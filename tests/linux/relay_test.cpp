// The relay between the board and the console: every byte arrives, in order,
// whatever the console or the line is doing, and the keys still act.

#include "file_request.h"
#include "quorvel_session.h"
#include "relay_text.h"

#include <thread>

using namespace bench;

namespace {

// What the board sends: pieces, with a pause after some of them, so that a
// request can be cut between two reads of the host.
struct Piece {
    std::string bytes;
    milliseconds pause{0};
};

class Sender {
public:
    Sender(SimBoard& board, std::vector<Piece> pieces)
        : thread_([&board, pieces = std::move(pieces)] {
              for (const Piece& piece : pieces) {
                  board.send(piece.bytes);
                  std::this_thread::sleep_for(piece.pause);
              }
          })
    {
    }
    ~Sender() { thread_.join(); }

private:
    std::thread thread_;
};

}  // namespace

class Relay : public QuorvelSession {
protected:
    void SetUp() override
    {
        start_attached({});
        ASSERT_TRUE(wait_reset_done());
    }
};

// A few MiB with file requests at awkward places: at every offset around the
// host's 4 KiB reads, back to back, and cut between reads.
TEST_F(Relay, AFloodWithFileRequestsAmongItIsShownWholeAndInOrder)
{
    std::vector<Piece> pieces;
    std::string shown;
    std::string replies;
    std::string written;
    unsigned seed = 1;
    auto text = [&](size_t size) {
        const std::string bytes = board_text(size, seed++);
        pieces.push_back({bytes});
        shown += bytes;
    };
    auto write_request = [&](size_t size) {
        const std::string data = board_text(size, seed++) + "\xe0\n\xff";
        written += data;
        replies += file_reply(0, static_cast<int>(data.size()));
        return file_request('W', data);
    };
    pieces.push_back({file_request('B', "flood.bin")});
    replies += file_reply(0, 0);
    for (size_t offset = 0; offset < 8; ++offset) {
        text(4096 - 4 + offset);  // the escape falls around the end of a read
        pieces.push_back({write_request(offset * 31)});
        text(300 * 1024);
    }
    for (int pair = 0; pair < 4; ++pair) {  // back to back, in one write
        std::string both = write_request(10);
        both += file_request('Z', "ignored");
        replies += file_reply(0, 0);
        both += write_request(200);
        pieces.push_back({both});
        text(100 * 1024);
    }
    for (size_t cut = 1; cut < 6; ++cut) {  // cut between reads of the host
        const std::string request = write_request(40);
        pieces.push_back({request.substr(0, cut), milliseconds(60)});
        pieces.push_back({request.substr(cut)});
        text(1000);
    }
    text(1024 * 1024);
    pieces.push_back({file_request('F', "")});
    replies += file_reply(0, 0);

    Sender sender(board, pieces);
    ASSERT_TRUE(run->wait_console_size(shown.size(), seconds(60))) << run->console_size() << " of " << shown.size();
    ASSERT_TRUE(board.wait_for_count(replies.size(), seconds(5)));
    EXPECT_TRUE(run->console() == shown) << "the console shows every board byte, in order";
    EXPECT_TRUE(board.received() == replies) << "each request answered once, in order";
    EXPECT_TRUE(dir.read("flood.bin") == written);
    EXPECT_EQ(0, quit());
}

TEST_F(Relay, TheRelayIsIdleWhenNothingMoves)
{
    board.send("x");
    ASSERT_TRUE(run->wait_console("x", seconds(2)));
    const milliseconds before = run->cpu_time();
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_LT((run->cpu_time() - before).count(), 100) << "no busy waiting";
    EXPECT_EQ(0, quit());
}

// The console goes away (its terminal closed) without a hang-up signal
// reaching the program: it ends instead of spinning on a dead keyboard.
class ConsoleGone : public QuorvelSession {};

TEST_F(ConsoleGone, EndOfTheConsoleEndsTheProgramWithStatus0)
{
    RunOptions options;
    options.argv = {QUORVEL_PATH, board.port_path(), "--attach"};
    options.working_directory = dir.path();
    options.env = {"LD_PRELOAD=" + modem_recorder_library(), "MODEM_RECORD=" + modem_record_path()};
    options.session = Session::kNoControllingTerminal;
    run = std::make_unique<ProgramRun>(options);
    attached_ = true;
    ASSERT_TRUE(wait_reset_done());
    board.send("hello");
    ASSERT_TRUE(run->wait_console("hello", seconds(2)));
    run->close_console();
    EXPECT_EQ(0, run->wait_exit(seconds(3)));
}

// With standard error on the console, the file service's progress takes its
// place among the board's bytes, and is kept, not dropped, while paused.
class ProgressOnTheConsole : public QuorvelSession {};

TEST_F(ProgressOnTheConsole, ComesInOrderWithTheBoardBytesAndSurvivesAPause)
{
    RunOptions options;
    options.argv = {QUORVEL_PATH, board.port_path(), "--attach"};
    options.working_directory = dir.path();
    options.env = {"LD_PRELOAD=" + modem_recorder_library(), "MODEM_RECORD=" + modem_record_path()};
    options.errors_on_console = true;
    run = std::make_unique<ProgramRun>(options);
    attached_ = true;
    ASSERT_TRUE(wait_reset_done());
    ASSERT_TRUE(run->wait_console("RESET remote device\r\n", seconds(3)));
    run->type("\x13");
    std::this_thread::sleep_for(milliseconds(100));
    board.send("before|" + file_request('B', "p.txt") + file_request('W', "abc") + file_request('F', "") + "|after");
    ASSERT_TRUE(board.wait_for_count(6, seconds(3))) << "requests are served while the console is paused";
    std::this_thread::sleep_for(milliseconds(200));
    run->type("\x11");
    ASSERT_TRUE(run->wait_console("|after", seconds(3))) << run->console();
    EXPECT_NE(std::string::npos, run->console().find("before|\rN = 3\r\n|after")) << run->console();
    EXPECT_EQ(0, quit());
}
