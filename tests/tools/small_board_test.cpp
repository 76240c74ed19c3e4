// The simulated board's firmware, driven over its pty by a test that plays
// the host: what the loader answers, what the image keeps, what the program
// sends for its file requests, and how block frames are judged.

#include "block_frame.h"
#include "file_request.h"
#include "host_end.h"
#include "intel_hex.h"
#include "pty_line.h"
#include "small_board.h"
#include "temp_dir.h"
#include "session.h"
#include "upload.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace bench;
using boardsim::BoardSettings;
using boardsim::SmallBoard;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

namespace {

BoardSettings quick_settings()
{
    BoardSettings settings;
    settings.piece_gap = milliseconds(60);
    settings.program_delay = milliseconds(20);
    settings.kept_image_wait = milliseconds(1000);
    settings.answer_wait = milliseconds(1000);
    settings.frame_wait = milliseconds(500);
    return settings;
}

const char kLoaderGreeting[] = "\r\nboardsim loader 1.0: send an Intel HEX file\r\n";
const char kProgramStarts[] = "boardsim program: image of ";

class Board : public ::testing::Test {
protected:
    explicit Board(BoardSettings settings = quick_settings())
        : firmware(std::make_unique<SmallBoard>(line, std::move(settings))), host(line.port_path())
    {
        EXPECT_TRUE(host.is_open());
    }

    // Sends each line and returns the replies, one read of one byte each.
    std::string upload(const std::vector<std::string>& lines)
    {
        std::string replies;
        for (const std::string& line : lines) {
            EXPECT_TRUE(host.send(line));
            replies += host.take(1);
        }
        return replies;
    }

    // Loads a two-byte image at 0x0100 and waits for the program to start.
    void start_program()
    {
        ASSERT_EQ("..", upload({make_hex_record(kHexData, 0x0100, {0x11, 0x22}), ":00000001FF\r\n"}));
        ASSERT_NE(std::string::npos, host.take_until("Ctrl-T tells the image.\r\n").find(kProgramStarts));
    }

    ptyboard::PtyLine line;
    std::unique_ptr<SmallBoard> firmware;
    HostEnd host;
};

std::map<uint32_t, uint8_t> bytes_at(uint32_t address, const std::vector<uint8_t>& data)
{
    std::map<uint32_t, uint8_t> image;
    for (size_t i = 0; i < data.size(); ++i) {
        image[address + static_cast<uint32_t>(i)] = data[i];
    }
    return image;
}

}  // namespace

TEST_F(Board, LoaderAnswersEachLineWithDotOrE)
{
    const std::vector<std::string> lines = {
        ":0300300002337A1E\r\n",  // right
        ":0300300002337A1F\r\n",  // checksum off by one
        "\n",                     // blank line
        "hello\n",                // not a record
        ":0300300002337a1e\n",    // right, lower case, LF only
        ":0400300002337A1E\n",    // count does not match
        ":00000001FF\r\n",        // right, but after records refused: no whole program
    };
    EXPECT_EQ(".EEE.EE", upload(lines));
}

// Lines that are no record lose nothing: the end-of-file record after them
// is taken and the program starts.
TEST_F(Board, LinesThatAreNoRecordLeaveTheEndOfFileRecordTaken)
{
    EXPECT_EQ(".EE.", upload({make_hex_record(kHexData, 0x0100, {0x11, 0x22}), "\n", "hello\n", ":00000001FF\r\n"}));
    EXPECT_NE(std::string::npos, host.take_until("Ctrl-T tells the image.\r\n").find(kProgramStarts));
}

TEST_F(Board, LineWithoutEndingIsAnsweredWhenTheLineGoesQuiet)
{
    // The host sends a long line in pieces and the last line may lack its ending.
    host.send(":0300300002337A1E");
    const auto sent = SteadyClock::now();
    EXPECT_EQ(".", host.take(1));
    EXPECT_GE(SteadyClock::now() - sent, milliseconds(50));
    host.send(":0300300002337A");  // half a record
    EXPECT_EQ("E", host.take(1));
}

TEST_F(Board, ImageIsLoadedWithExtendedAddressesAndKeptAcrossRestarts)
{
    const std::vector<std::string> lines = {
        make_hex_record(kHexLinearBase, 0, {0x00, 0x01}),
        make_hex_record(kHexData, 0x0010, {0xA1, 0xA2}),
        make_hex_record(kHexSegmentBase, 0, {0x10, 0x00}),  // base 0x10000 again, by segment
        make_hex_record(kHexData, 0x0020, {0xB1}),
        make_hex_record(kHexEndOfFile, 0, {}),
    };
    ASSERT_EQ(".....", upload(lines));
    std::map<uint32_t, uint8_t> expected = bytes_at(0x10010, {0xA1, 0xA2});
    expected[0x10020] = 0xB1;
    EXPECT_EQ(expected, firmware->image());
    EXPECT_NE(std::string::npos, host.take_until("image.\r\n").find("image of 3 bytes at 0x10010-0x10020 runs."));
    EXPECT_EQ(SmallBoard::Mode::kProgram, firmware->mode());

    // A restart goes back to the loader; the whole image it kept runs if no record comes.
    firmware->restart();
    EXPECT_EQ(SmallBoard::Mode::kLoader, firmware->mode());
    EXPECT_EQ("\r\nboardsim loader 1.0: send an Intel HEX file, or the kept image runs in 1 s\r\n",
              host.take_until("s\r\n"));
    EXPECT_NE(std::string::npos, host.take_until("image.\r\n", milliseconds(5000)).find(kProgramStarts));
    EXPECT_EQ(expected, firmware->image());

    // A new upload replaces the image from its first record on.
    firmware->restart();
    host.take_until("s\r\n");
    ASSERT_EQ(".", upload({make_hex_record(kHexData, 0x0000, {0x01})}));
    EXPECT_EQ(bytes_at(0, {0x01}), firmware->image());
    EXPECT_EQ("", host.take_for(milliseconds(1500))) << "a half-loaded image does not run";
}

TEST_F(Board, HeldInResetIgnoresTheLineAndGreetsOnRestart)
{
    firmware->hold_in_reset();
    host.send(":00000001FF\r\n");
    EXPECT_EQ("", host.take_for(milliseconds(300)));
    firmware->restart();
    EXPECT_EQ(kLoaderGreeting, host.take(sizeof kLoaderGreeting - 1));
    EXPECT_EQ("", host.take_for(milliseconds(1500))) << "no image kept: the loader waits";
    EXPECT_EQ(".", upload({":00000001FF\r\n"}));
}

TEST_F(Board, ProgramEchoesTypedKeysOnly)
{
    start_program();
    const struct {
        std::string keys;
        std::string echo;
    } cases[] = {
        {"ab", "ab"},
        {"\r", "\r\n"},
        {"\n", "\r\n"},
        {"xy\x7f", "xy\b \b"},
        {"\x08\x08\x08", "\b \b"},                 // only what is left on the line
        {"\x12\x18\x01\x1b", ""},                  // host's keys and other control keys
        {"\xc3\xa9", "\xc3\xa9"},                  // UTF-8 goes through
        {"\xe0\xa4\x85", "\xa4\x85"},              // never a 0xE0: it would start a file request
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.keys));
        host.send(c.keys);
        std::string echo = host.take(c.echo.size());
        echo += host.take_for(milliseconds(100));  // and nothing more
        EXPECT_EQ(c.echo, echo);
    }
}

TEST_F(Board, CtrlFReadsTheHostFileThroughTheFileService)
{
    start_program();
    host.send("\x06");
    EXPECT_EQ("\r\n" + file_request('A', "hello.txt"), host.take(2 + 3 + 9));
    host.send(std::string("\0\0", 2));
    EXPECT_EQ(read_request(128), host.take(3));
    const std::string first(128, 'x');
    host.send(std::string("\0\x80", 2) + first);  // a full chunk: the board asks again
    EXPECT_EQ(read_request(128), host.take(3));
    host.send(std::string("\0\x06", 2) + "\xe0" "end\n\n");
    EXPECT_EQ(file_request('F', ""), host.take(3));
    host.send(std::string("\0\0", 2));
    EXPECT_EQ(first + "?end\n\n[134 bytes of hello.txt]\r\n", host.take_until("]\r\n"));

    // The program is back to echoing.
    host.send("k");
    EXPECT_EQ("k", host.take(1));
}

TEST_F(Board, CtrlFTellsWhenTheHostCannotOpenOrDoesNotAnswer)
{
    start_program();
    host.send("\x06");
    host.take(2 + 3 + 9);
    host.send(std::string("\x02\0", 2));  // ENOENT
    EXPECT_EQ("[can't open hello.txt on the host: error 2]\r\n", host.take_until("]\r\n"));

    host.send("\x06");
    host.take(2 + 3 + 9);
    EXPECT_EQ("[no answer from the host's file service]\r\n", host.take_until("]\r\n", milliseconds(5000)));
}

TEST_F(Board, CtrlWSavesTheTypedLine)
{
    start_program();
    host.send("abcX\x7f" "d");
    EXPECT_EQ("abcX\b \bd", host.take(8));
    host.send("\x17");
    EXPECT_EQ("\r\n" + file_request('B', "note.txt"), host.take(2 + 3 + 8));
    host.send(std::string("\0\0", 2));
    EXPECT_EQ(file_request('W', "abcd\n"), host.take(3 + 5));
    host.send(std::string("\0\x05", 2));
    EXPECT_EQ(file_request('F', ""), host.take(3));
    host.send(std::string("\0\0", 2));
    EXPECT_EQ("[saved 5 bytes to note.txt]\r\n", host.take_until("]\r\n"));

    // The saved line is done with: the next save is of an empty line.
    host.send("\x17");
    host.take(2 + 3 + 8);
    host.send(std::string("\0\0", 2));
    EXPECT_EQ(file_request('W', "\n"), host.take(4));
    host.send(std::string("\x09\0", 2));  // the host had no stream after all (EBADF)
    host.take(3);
    host.send(std::string("\0\0", 2));
    EXPECT_EQ("[saved 0 bytes to note.txt]\r\n[the host reported error 9 on note.txt]\r\n",
              host.take_until("note.txt]\r\n[the host reported error 9 on note.txt]\r\n"));
}

TEST_F(Board, CtrlTTellsTheImage)
{
    start_program();
    host.send("\x14");
    EXPECT_EQ("\r\n[image: 2 bytes at 0x0100-0x0101, sum 0x0033]\r\n", host.take_until("]\r\n"));
}

TEST_F(Board, BlockFramesAreAnsweredAndAcceptedOnesLoaded)
{
    std::vector<uint8_t> bad = make_block_frame(0x9000, {1, 2, 3});
    bad.back() = static_cast<uint8_t>(bad.back() + 1);
    const struct {
        const char* name;
        std::vector<uint8_t> frame;
        uint8_t answer;
    } cases[] = {
        {"good", make_block_frame(0x8000, {1, 2, 3}), kBlockAccepted},
        {"checksum off", bad, kBlockRejected},
        {"count 0", {0xFF, 0x00, 0x90, 0x00, 0x00, 0x00}, kBlockRejected},
        {"wraps at 64 KiB", make_block_frame(0xFFFF, {0x0A, 0x0B}), kBlockAccepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.send(c.frame);
        EXPECT_EQ(std::string(1, static_cast<char>(c.answer)), host.take(1));
        EXPECT_EQ("", host.take_for(milliseconds(100))) << "one answer byte per frame";
    }
    std::map<uint32_t, uint8_t> expected = bytes_at(0x8000, {1, 2, 3});
    expected[0xFFFF] = 0x0A;
    expected[0x0000] = 0x0B;
    EXPECT_EQ(expected, firmware->image());
}

TEST_F(Board, StalledFrameIsDroppedAndTheNextOneCounts)
{
    start_program();  // frames are taken by the program too
    host.send(std::vector<uint8_t>{0xFF, 0x00, 0x80, 0x04, 0x00, 0x01});
    EXPECT_EQ("", host.take_for(milliseconds(800)));
    host.send(make_block_frame(0x8000, {7, 8}));
    EXPECT_EQ(std::string(1, '\0'), host.take(1));
    EXPECT_EQ(7, firmware->image().at(0x8000));
    host.send("z");
    EXPECT_EQ("z", host.take(1)) << "keys echo again after the frame";
}

// quorvel's own block sender against the board's receiver.
TEST_F(Board, TakesWhatQuorvelsBlockUploadSends)
{
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        bytes.push_back(static_cast<char>(i * 7));
    }
    const std::string path = dir.write("image.bin", bytes);
    SystemClock clock;
    ::Session session(clock);
    session.port() = SerialPort(dup(host.fd()));
    envia_arquivo(session, path.c_str(), 0x8000);
    EXPECT_EQ(bytes_at(0x8000, std::vector<uint8_t>(bytes.begin(), bytes.end())), firmware->image());
}

// quorvel's own HEX upload against the board's loader: records of 255 bytes
// go out in pieces of 79, each answered, and load whole.
TEST_F(Board, TakesWhatQuorvelsHexUploadSendsInPieces)
{
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 600; ++i) {
        // Bytes chosen so that no piece but a record's first shows "01"
        // where a record's type stands: this is about the board's side.
        bytes.push_back(static_cast<char>(i * 7 + 3));
    }
    dir.write("image.bin", bytes);
    const std::string command = "srec_cat " + dir.file("image.bin") + " -binary -offset 0x1FF00 -o " +
                                dir.file("image.hex") + " -intel -obs=255";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    SystemClock clock;
    ::Session session(clock);
    session.port() = SerialPort(dup(host.fd()));
    envia_hex(session, dir.file("image.hex").c_str());
    EXPECT_EQ(bytes_at(0x1FF00, std::vector<uint8_t>(bytes.begin(), bytes.end())), firmware->image());
    EXPECT_NE(std::string::npos, host.take_until("Ctrl-T tells the image.\r\n").find("image of 600 bytes"))
        << "the end-of-file record started the program";
}
