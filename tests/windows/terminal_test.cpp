// The terminal of quorvane.exe: keys to the board, the board's bytes
// to standard output, Ctrl-R, Ctrl-X, and Ctrl-U with its file-name prompt.

#include "quorvane_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace std::chrono;
using bench::LineLoader;
using wine::Quorvane;

namespace {

const std::string kPrompt = "Envia arquivo hex.\r\nNome do arquivo=";

std::string dots_in(const std::string& text)
{
    return std::string(static_cast<size_t>(std::count(text.begin(), text.end(), '.')), '.');
}

class TerminalTest : public QuorvaneSession {
protected:
    void SetUp() override
    {
        file = wine::hex_file(2);
        dir.write("app.hex", file);
        // No answer to anything but a whole line: keys get none.
        board.run(std::make_shared<LineLoader>(std::vector<std::string>{"."}, hours(1)));
    }

    std::string file;
};

TEST_F(TerminalTest, KeysGoToTheBoardAsTypedTwoCodeKeysAsTwoBytes)
{
    Quorvane quorvane(dir, {});
    start(quorvane);
    quorvane.run().type("ab~");
    ASSERT_TRUE(board.wait_for("ab~", wine::kStepTimeout));
    // Cursor up is 0xE0 then 'H'. Wine's _kbhit only counts keys that carry a
    // character, so the arrow's codes go out when the next such key is typed.
    quorvane.run().type("\x1b[A");
    std::this_thread::sleep_for(milliseconds(300));
    quorvane.run().type("z");
    ASSERT_TRUE(board.wait_for("z", wine::kStepTimeout)) << testing::PrintToString(board.received());
    quit(quorvane);
    EXPECT_EQ("ab~\xE0Hz\x18", board.received());
    EXPECT_EQ(kBanner, quorvane.run().out());
}

TEST_F(TerminalTest, BoardBytesShowAtOnceInTextModeAndControlBytesFromItActOnNothing)
{
    Quorvane quorvane(dir, {});
    start(quorvane);
    board.send("ready\n");
    ASSERT_TRUE(quorvane.run().wait_out("ready\r\n", wine::kStepTimeout)) << quorvane.run().out();
    board.send("\x18\x12\x15" "after\n");
    ASSERT_TRUE(quorvane.run().wait_out("after\r\n", wine::kStepTimeout)) << quorvane.run().out();
    EXPECT_EQ(kBanner + "ready\r\n\x18\x12\x15" "after\r\n", quorvane.run().out());

    std::this_thread::sleep_for(milliseconds(700));  // a pulse would have shown
    EXPECT_TRUE(quorvane.run().running());
    EXPECT_EQ(2u, quorvane.dtr_events().size());
    quorvane.run().type("z");
    ASSERT_TRUE(board.wait_for("z", wine::kStepTimeout));
    quit(quorvane);
    EXPECT_EQ("z\x18", board.received());
}

TEST_F(TerminalTest, CtrlRIsSentAndGivesOneDtrPulseOf500Milliseconds)
{
    Quorvane quorvane(dir, {});
    start(quorvane);
    quorvane.run().type("\x12");
    ASSERT_TRUE(board.wait_for("\x12", wine::kStepTimeout));
    std::this_thread::sleep_for(milliseconds(1000));
    quit(quorvane);
    EXPECT_EQ("\x12\x18", board.received());

    const std::vector<bench::ModemEvent> dtr = quorvane.dtr_events();
    ASSERT_EQ(4u, dtr.size());
    EXPECT_TRUE(dtr[2].set);
    EXPECT_FALSE(dtr[3].set);
    const auto high = duration_cast<milliseconds>(dtr[3].when - dtr[2].when).count();
    EXPECT_GE(high, 495);
    EXPECT_LE(high, 900);
}

TEST_F(TerminalTest, CtrlUUploadsTheTypedFileWhateverItsEndingAndTheTerminalGoesOn)
{
    dir.write("firmware", file);
    Quorvane quorvane(dir, {{}, true});
    start(quorvane);
    quorvane.run().type("\x15");
    ASSERT_TRUE(quorvane.run().wait_out(kPrompt, wine::kStepTimeout)) << quorvane.run().out();
    quorvane.run().type("firmware\r");
    ASSERT_TRUE(board.wait_for(file, wine::kStepTimeout)) << board.received();
    ASSERT_TRUE(quorvane.wait_screen("...", wine::kStepTimeout)) << quorvane.run().console();
    quorvane.run().type("k");
    ASSERT_TRUE(board.wait_for("k", wine::kStepTimeout));
    quit(quorvane);
    EXPECT_EQ("\x15" + file + "k\x18", board.received());
    EXPECT_EQ("...", dots_in(quorvane.screen()));
    EXPECT_EQ(kBanner + kPrompt, quorvane.run().out());
}

struct NameCase {
    std::string typed;
    std::string uploaded;  // "" when nothing is sent
    std::string error;
};

TEST_F(TerminalTest, CtrlUNameEndsAtTheFirstSpaceOrControlCharacter)
{
    const NameCase cases[] = {
        {"app.hex and more\r", file, ""},
        {"\r", "", "No such file or directory\r\n"},  // empty name
        {" app.hex\r", "", "No such file or directory\r\n"},
        {"app.hex\xC3\xA9z\r", file, ""},  // typed "app.hex\u00E9z": cut at the byte from 0x80 up
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.typed);
        board.clear_received();
        Quorvane quorvane(dir, {});
        start(quorvane);
        quorvane.run().type("\x15");
        ASSERT_TRUE(quorvane.run().wait_out(kPrompt, wine::kStepTimeout));
        quorvane.run().type(c.typed);
        if (!c.error.empty()) {
            ASSERT_TRUE(quorvane.run().wait_err("\n", wine::kStepTimeout));
        }
        quorvane.run().type("k");
        ASSERT_TRUE(board.wait_for("k", wine::kStepTimeout));
        quit(quorvane);
        EXPECT_EQ("\x15" + c.uploaded + "k\x18", board.received());
        EXPECT_EQ(c.error, quorvane.run().err());
    }
}

// fgets takes 79 characters; the rest of the typed line is thrown away, so
// the next Ctrl-U waits for a name of its own.
TEST_F(TerminalTest, CtrlUNameOver79CharactersIsCutThereAndTheRestOfTheLineDropped)
{
    const std::string first(79, 'n');
    const std::string rests[] = {"app.hex\r", "\r"};  // a longer line; exactly 79 and Enter
    for (const std::string& rest : rests) {
        SCOPED_TRACE(rest);
        board.clear_received();
        Quorvane quorvane(dir, {});
        start(quorvane);
        quorvane.run().type("\x15");
        ASSERT_TRUE(quorvane.run().wait_out(kPrompt, wine::kStepTimeout));
        quorvane.run().type(first + rest);
        ASSERT_TRUE(quorvane.run().wait_err("\n", wine::kStepTimeout));
        EXPECT_EQ(first + ": No such file or directory\r\n", quorvane.run().err());

        quorvane.run().type("\x15");
        ASSERT_TRUE(quorvane.run().wait_out(kPrompt + kPrompt, wine::kStepTimeout)) << quorvane.run().out();
        std::this_thread::sleep_for(milliseconds(500));  // an upload or a message would have begun
        EXPECT_EQ("\x15\x15", board.received());
        EXPECT_EQ(first + ": No such file or directory\r\n", quorvane.run().err());
        quorvane.run().type("app.hex\r");
        ASSERT_TRUE(board.wait_for(file, wine::kStepTimeout)) << board.received();
        quit(quorvane);
        EXPECT_EQ("\x15\x15" + file + "\x18", board.received());
    }
}

// The port isn't read while the name is typed: what the board sent meanwhile
// is the upload's first answer.
TEST_F(TerminalTest, BoardBytesDuringThePromptAreTakenAsTheFirstAnswer)
{
    Quorvane quorvane(dir, {{}, true});
    start(quorvane);
    quorvane.run().type("\x15");
    ASSERT_TRUE(quorvane.run().wait_out(kPrompt, wine::kStepTimeout));
    board.send("E");
    std::this_thread::sleep_for(milliseconds(200));
    quorvane.run().type("app.hex\r");
    ASSERT_TRUE(quorvane.wait_screen("E", wine::kStepTimeout)) << quorvane.run().console();
    // The board's own "." for that line comes after the upload has ended and
    // shows as terminal output.
    ASSERT_TRUE(quorvane.run().wait_out(kPrompt + ".", wine::kStepTimeout)) << quorvane.run().out();
    quit(quorvane);
    const std::string first_line = file.substr(0, file.find('\n') + 1);
    EXPECT_EQ("\x15" + first_line + "\x18", board.received());
    EXPECT_EQ(kBanner + kPrompt + ".\r\n", quorvane.run().out()) << "left on a fresh line";
    const std::string screen = quorvane.screen();
    const std::string told = "E1 linha respondida E: 1\r\r\n";  // the answer, then the line it refused
    ASSERT_GE(screen.size(), told.size()) << screen;
    EXPECT_EQ(told, screen.substr(screen.size() - told.size())) << screen;
}

}  // namespace

namespace {

// Every byte value, LFs among them, far more than one read takes.
std::string flood_bytes(size_t size)
{
    std::string bytes;
    for (size_t i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    }
    return bytes;
}

std::string first_difference(const std::string& expected, const std::string& actual)
{
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    const size_t at = static_cast<size_t>(mismatch.first - expected.begin());
    return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size()) +
           ", first difference at " + std::to_string(at);
}

TEST_F(TerminalTest, FloodFromTheBoardIsShownWholeInOrderWithLfAsCrLf)
{
    const std::string flood = flood_bytes(512 * 1024);
    std::string expected = kBanner;
    for (char byte : flood) {
        if (byte == '\n') {
            expected.push_back('\r');
        }
        expected.push_back(byte);
    }
    // Shown before Ctrl-X, which then adds the fresh line.
    const size_t before_quit = expected.size();
    if (flood.back() != '\n') {
        expected += "\r\n";  // Ctrl-X leaves the cursor on a fresh line
    }
    Quorvane quorvane(dir, {});
    start(quorvane);
    board.send(flood);
    const auto deadline = steady_clock::now() + milliseconds(60000);
    while (quorvane.run().out().size() < before_quit && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(50));
    }
    // Keys still go out after it.
    quorvane.run().type("k");
    ASSERT_TRUE(board.wait_for("k", wine::kStepTimeout));
    quit(quorvane);
    const std::string shown = quorvane.run().out();
    EXPECT_TRUE(shown == expected) << first_difference(expected, shown);
}

// Ctrl-U waits for each answer as the start-up upload does: one wait of
// about 5 s, then the message, and the terminal goes on.
TEST_F(TerminalTest, CtrlUUploadToASilentBoardGivesUpAfterAboutFiveSeconds)
{
    board.run(nullptr);
    Quorvane quorvane(dir, {});
    start(quorvane);
    quorvane.run().type("\x15");
    ASSERT_TRUE(quorvane.run().wait_out(kPrompt, wine::kStepTimeout));
    quorvane.run().type("app.hex\r");
    const std::string first_line = file.substr(0, file.find('\n') + 1);
    ASSERT_TRUE(board.wait_for("\x15" + first_line, wine::kStepTimeout)) << board.received();
    const auto line_sent = steady_clock::now();
    ASSERT_TRUE(quorvane.run().wait_err("\n", milliseconds(30000)));
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - line_sent).count();
    EXPECT_EQ("N\xE3o responde...\r\n", quorvane.run().err());
    EXPECT_GE(waited, 4500);
    EXPECT_LE(waited, 8000);
    quorvane.run().type("k");
    ASSERT_TRUE(board.wait_for("k", wine::kStepTimeout));
    quit(quorvane);
    EXPECT_EQ("\x15" + first_line + "k\x18", board.received());
}

}  // namespace
