// HEX upload of quorvane.exe started from the command line: one line at a
// time, one answer byte per line shown on the console, and every way it stops.

#include "quorvane_run.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono;
using bench::LineLoader;
using bench::SimBoard;
using bench::TempDir;
using wine::PortLink;
using wine::Quorvane;

namespace {

class UploadTest : public ::testing::Test {
protected:
    // Ctrl-X, typed at once, is read after the upload.
    void upload_then_quit(Quorvane& quorvane)
    {
        ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout)) << quorvane.run().out();
        quorvane.run().type("\x18");
        ASSERT_TRUE(board.wait_for("\x18", milliseconds(20000)));
        EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
    }

    SimBoard board;
    PortLink com1{1, board.port_path()};
    TempDir dir;
};

// Ctrl-X leaves the cursor at the start of a line after the answers: one LF
// to the console, which wine writes as CR LF and the pty's output
// processing as CR CR LF.
const std::string kFreshLine = "\r\r\n";

TEST_F(UploadTest, FortyRecordsAnsweredWithDotsAreSentWholeWithFortyDotsShown)
{
    const std::string file = wine::hex_file(39);
    dir.write("app.hex", file);
    board.run(std::make_shared<LineLoader>());
    Quorvane quorvane(dir, {{"app.hex", "--attach"}, true});
    upload_then_quit(quorvane);
    EXPECT_EQ(file + "\x18", board.received());
    EXPECT_EQ(std::string(40, '.') + kFreshLine, quorvane.screen()) << quorvane.run().console();
}

const std::string kData1 = ":10000000000102030405060708090A0B0C0D0E0F78\r\n";
const std::string kData2 = ":10001000101112131415161718191A1B1C1D1E1F68\r\n";
const std::string kData3 = ":10002000202122232425262728292A2B2C2D2E2F58\r\n";
const std::string kEnd = ":00000001FF\r\n";

struct StopCase {
    const char* name;
    std::string file;
    std::vector<std::string> replies;
    std::string sent;
    std::string shown;
};

TEST_F(UploadTest, StopsAtAnAnswerOtherThanADotAndSendsNulsAsTheyAre)
{
    // How each way of stopping is judged and shown is played in-process
    // (terminal_core_test); here, what needs Windows: NULs through WriteFile,
    // and the message on standard error after the answers on the console.
    const StopCase cases[] = {
        {"answer other than a dot", kData1 + kData2 + kData3 + kEnd, {".", "E"}, kData1 + kData2,
         ".E\r\r\n1 linha respondida E: 2\r\r\n"},
        {"NULs inside a record", std::string(":0400000012\0 34\0 56E8\r\n", 23) + kEnd, {"."},
         std::string(":0400000012\0 34\0 56E8\r\n", 23) + kEnd, ".."},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimBoard line;
        PortLink link(2, line.port_path());
        line.run(std::make_shared<LineLoader>(c.replies));
        dir.write("app.hex", c.file);
        Quorvane quorvane(dir, {{"COM2", "app.hex", "--attach"}, true});
        ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout)) << quorvane.run().out();
        quorvane.run().type("\x18");
        ASSERT_TRUE(line.wait_for("\x18", milliseconds(20000)));
        EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
        EXPECT_EQ(c.sent + "\x18", line.received());
        const bool message_last = c.shown.back() == '\n';
        EXPECT_EQ(c.shown + (message_last ? "" : kFreshLine), quorvane.screen()) << quorvane.run().console();
    }
}

nanoseconds now_monotonic()
{
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
}

// The pieces of each line: up to 255 characters each, endings included.
std::vector<std::string> pieces_of(const std::string& file)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < file.size()) {
        const size_t end = std::min(file.find('\n', start), file.size() - 1) + 1;
        for (size_t at = start; at < end; at += 255) {
            pieces.push_back(file.substr(at, std::min<size_t>(255, end - at)));
        }
        start = end;
    }
    return pieces;
}

// Records of 122 and 128 data bytes from srec_cat: the 122-byte ones leave
// only CR LF for their second piece, and a 128-byte one has "01" where a
// record type would be in its second piece. None of that ends the upload.
TEST_F(UploadTest, LongRecordsGoInPiecesEachAnsweredToTheEndRecord)
{
    const std::string file = bench::read_file(FIXTURES_DIR "/long-records.hex");
    ASSERT_FALSE(file.empty());
    dir.write("long.hex", file);
    auto loader = std::make_shared<LineLoader>();
    board.run(loader);
    Quorvane quorvane(dir, {{"long.hex", "--attach"}, true});
    upload_then_quit(quorvane);
    EXPECT_EQ(file + "\x18", board.received());
    const std::vector<std::string> expected = pieces_of(file);
    std::vector<std::string> pieces = loader->pieces();
    ASSERT_GE(pieces.size(), expected.size());
    pieces.resize(expected.size());  // without Ctrl-X
    EXPECT_EQ(expected, pieces);
    EXPECT_EQ(std::string(expected.size(), '.') + kFreshLine, quorvane.screen()) << quorvane.run().console();
}

TEST_F(UploadTest, SilentBoardGivesNoAnswerMessageAfterAboutFiveSecondsAndTheTerminalGoesOn)
{
    dir.write("app.hex", kData1 + kData2 + kEnd);
    Quorvane quorvane(dir, {{"app.hex", "--attach"}});
    ASSERT_TRUE(board.wait_for(kData1, wine::kStartTimeout));
    const nanoseconds line_sent = now_monotonic();
    ASSERT_TRUE(quorvane.run().wait_err("\n", milliseconds(60000)));
    const auto waited = duration_cast<milliseconds>(now_monotonic() - line_sent);
    EXPECT_EQ("N\xE3o responde...\r\n", quorvane.run().err());
    // One wait of 5 s from the end of the line's write; room either side for
    // a loaded machine, where the bench may see the line late.
    EXPECT_GE(waited.count(), 4500);
    EXPECT_LE(waited.count(), 8000);

    ASSERT_TRUE(quorvane.wait_ready(wine::kStepTimeout));
    quorvane.run().type("k\x18");
    EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
    // The board's reader may take the last keys after quorvane has left.
    EXPECT_TRUE(board.wait_for_count(kData1.size() + 2, wine::kStepTimeout));
    EXPECT_EQ(kData1 + "k\x18", board.received());
}

// What the board says while it restarts is no answer: the upload drains it,
// four bytes a read, until a read brings fewer.
TEST_F(UploadTest, BytesFromTheRestartAreDiscardedBeforeTheFirstLine)
{
    const std::string file = wine::hex_file(2);
    dir.write("app.hex", file);
    board.run(std::make_shared<LineLoader>());
    Quorvane quorvane(dir, {{"app.hex"}, true});
    ASSERT_TRUE(quorvane.run().wait_out("baud\r\n", wine::kStartTimeout));
    board.send("Boot v1.2 ready\r\n");
    upload_then_quit(quorvane);
    EXPECT_EQ(file + "\x18", board.received());
    EXPECT_EQ("..." + kFreshLine, quorvane.screen());
}

}  // namespace
