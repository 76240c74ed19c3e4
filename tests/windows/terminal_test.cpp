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

// What each key typed on the terminal (as a terminal sends it) reaches the
// board as: by default the two codes _getch gives for a key without a
// character; with --vt-keys a Linux console's sequences and Backspace as
// 0x7F. Ctrl-C is a key in both, not the end of the program. In both, Esc
// is 0x1B on its own and each Esc is its own (wine's console takes a second
// one for Alt), Alt and a key is ESC and the key, and a terminal's answer to
// a query (here tmux's to ESC [ > c) is no key.
TEST_F(TerminalTest, KeysReachTheBoardAsEachKeyboardModeSendsThem)
{
    struct KeyCase {
        std::string typed;
        std::string sent;
    };
    struct Mode {
        std::vector<std::string> arguments;
        std::vector<KeyCase> keys;
    };
    const Mode modes[] = {
        {{"--attach"},
         {{"ab~", "ab~"},
          {"\x1b[A", "\xE0H"},
          {"\x1b[C", "\xE0M"},
          {"\x7f", "\x08"},
          {"\x03", "\x03"},
          {"\x1b", "\x1b"},
          {"\x1b\x1b", "\x1b\x1b"},
          {"\x1bx", "\x1bx"},
          {"\x1bOP", std::string("\x00\x3b", 2)},
          {"\x1b[15~", std::string("\x00\x3f", 2)},
          {"\x1b[24~", "\xE0\x86"},
          {"\x1b[>84;0;0c", ""},
          {"z", "z"}}},
        {{"--attach", "--vt-keys"},
         {{"ab~", "ab~"},
          {"\x1b[A", "\x1b[A"},
          {"\x1b[D", "\x1b[D"},
          {"\x1b[H", "\x1b[1~"},
          {"\x1b[F", "\x1b[4~"},
          {"\x1b[3~", "\x1b[3~"},
          {"\x1bOP", "\x1b[[A"},
          {"\x1b[24~", "\x1b[24~"},
          {"\x7f", "\x7f"},
          {"\x03", "\x03"},
          {"\x1b", "\x1b"},
          {"\x1bx", "\x1bx"}}},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.arguments.back());
        board.clear_received();
        Quorvane quorvane(dir, {mode.arguments});
        start(quorvane);
        std::string sent;
        for (const KeyCase& key : mode.keys) {
            SCOPED_TRACE(testing::PrintToString(key.typed));
            quorvane.run().type(key.typed);
            sent += key.sent;
            ASSERT_TRUE(board.wait_for(sent, wine::kStepTimeout)) << testing::PrintToString(board.received());
        }
        EXPECT_TRUE(quorvane.run().running()) << "Ctrl-C ended it";
        quit(quorvane);
        EXPECT_EQ(sent + "\x18", board.received());
    }
}

// Wine's console hands a terminal's cursor report (ESC [ row ; col R, the
// answer to vim's ESC [ 6 n) on as F3: right after the board asked, it is
// no key (vim took it for ESC [ [ C and began changing the line); an F3
// typed at any other time still goes.
TEST_F(TerminalTest, ACursorReportTheBoardAskedForIsNotTakenForF3)
{
    Quorvane quorvane(dir, {{"--attach", "--vt-keys"}});
    start(quorvane);
    // vim asks twice; wine reads the column as F3's modifiers (3 is Alt).
    board.send("\x1b[6n\x1b[6n");
    ASSERT_TRUE(quorvane.run().wait_out("\x1b[6n\x1b[6n", wine::kStepTimeout));
    quorvane.run().type("\x1b[12;40R");
    quorvane.run().type("\x1b[2;3R");
    quorvane.run().type("z");
    ASSERT_TRUE(board.wait_for("z", wine::kStepTimeout)) << testing::PrintToString(board.received());
    std::this_thread::sleep_for(milliseconds(1100));
    quorvane.run().type("\x1bOR");
    ASSERT_TRUE(board.wait_for("z\x1b[[C", wine::kStepTimeout)) << testing::PrintToString(board.received());
    quit(quorvane);
    EXPECT_EQ("z\x1b[[C\x18", board.received());
}

// A paste reaches the board whole: a Ctrl-X inside it is only sent, and
// nothing of it is left for the shell once Ctrl-X typed alone ends the run.
TEST_F(TerminalTest, APastedCtrlXIsSentWithTheRestOfThePaste)
{
    Quorvane quorvane(dir, {{"--attach"}});
    start(quorvane);
    const std::string paste = "abc\x18" "echo LEAKED-INTO-CMD\r";
    quorvane.run().type(paste);
    ASSERT_TRUE(board.wait_for(paste, wine::kStepTimeout)) << testing::PrintToString(board.received());
    EXPECT_TRUE(quorvane.run().running());
    quit(quorvane);
    EXPECT_EQ(paste + "\x18", board.received());
}

TEST_F(TerminalTest, BoardBytesShowAtOnceInTextModeAndControlBytesFromItActOnNothing)
{
    Quorvane quorvane(dir, {{"--attach"}});
    start(quorvane);
    board.send("ready\n");
    ASSERT_TRUE(quorvane.run().wait_out("ready\r\n", wine::kStepTimeout)) << quorvane.run().out();
    board.send("\x18\x12\x15" "after\n");
    ASSERT_TRUE(quorvane.run().wait_out("after\r\n", wine::kStepTimeout)) << quorvane.run().out();
    EXPECT_EQ(kBanner + "ready\r\n\x18\x12\x15" "after\r\n", quorvane.run().out());

    std::this_thread::sleep_for(milliseconds(700));  // a pulse would have shown
    EXPECT_TRUE(quorvane.run().running());
    EXPECT_TRUE(quorvane.dtr_events().empty()) << "a pulse";
    quorvane.run().type("z");
    ASSERT_TRUE(board.wait_for("z", wine::kStepTimeout));
    quit(quorvane);
    EXPECT_EQ("z\x18", board.received());
}

TEST_F(TerminalTest, CtrlRIsSentAndGivesOneDtrPulseOf500Milliseconds)
{
    Quorvane quorvane(dir, {{"--attach"}});
    start(quorvane);
    quorvane.run().type("\x12");
    ASSERT_TRUE(board.wait_for("\x12", wine::kStepTimeout));
    std::this_thread::sleep_for(milliseconds(1000));
    quit(quorvane);
    EXPECT_EQ("\x12\x18", board.received());

    const std::vector<bench::ModemEvent> dtr = quorvane.dtr_events();
    ASSERT_EQ(2u, dtr.size()) << "one pulse";
    EXPECT_TRUE(dtr[0].set);
    EXPECT_FALSE(dtr[1].set);
    const auto high = duration_cast<milliseconds>(dtr[1].when - dtr[0].when).count();
    EXPECT_GE(high, 495);
    EXPECT_LE(high, 900);
}

// A loader that answers the 0x15 itself ("E", 150 ms later, while the name
// is typed): that "E" is shown on a line of its own before the dots, and
// the whole file still goes.
TEST_F(TerminalTest, CtrlUOnABoardThatAnswersTheKeySendsTheWholeFile)
{
    board.run(std::make_shared<LineLoader>(std::vector<std::string>{"E", "."}, milliseconds(150)));
    Quorvane quorvane(dir, {{"--attach"}, false, QUORVANE_EXE, true});  // all of it on the console
    start(quorvane);
    quorvane.run().type("\x15");
    ASSERT_TRUE(quorvane.wait_screen("Nome do arquivo=", wine::kStepTimeout)) << quorvane.screen();
    std::this_thread::sleep_for(milliseconds(400));  // the board's "E" has come
    quorvane.run().type("app.hex\r");
    ASSERT_TRUE(board.wait_for(file, wine::kStepTimeout)) << testing::PrintToString(board.received());
    EXPECT_TRUE(quorvane.wait_screen("app.hex\r\r\nE\r\r\n...", wine::kStepTimeout))
        << testing::PrintToString(quorvane.screen());
    quit(quorvane);
    EXPECT_EQ("\x15" + file + "\x18", board.received());
    EXPECT_EQ("", quorvane.run().err()) << "no line was answered E";
}

// The console's code page: the board's UTF-8 and a typed accent, with the
// console's own (437 here) and with --utf8.
TEST_F(TerminalTest, Utf8ShowsTheBoardsAccentsAndSendsTypedOnesAsUtf8)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string shown;  // on the terminal, which is UTF-8
        std::string sent;   // for a typed "\u00E9"
    };
    const Case cases[] = {
        {{"--attach"}, "Ol\xE2\x94\x9C\xC3\xAD", "\x82"},  // "Ol\u251C\u00ED": the bytes as code page 437
        {{"--attach", "--utf8"}, "Ol\xC3\xA1", "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        board.clear_received();
        Quorvane quorvane(dir, {c.arguments, false, QUORVANE_EXE, true});
        start(quorvane);
        board.send("Ol\xC3\xA1\n");
        EXPECT_TRUE(quorvane.wait_screen(c.shown, wine::kStepTimeout)) << testing::PrintToString(quorvane.screen());
        quorvane.run().type("\xC3\xA9");
        EXPECT_TRUE(board.wait_for(c.sent, wine::kStepTimeout)) << testing::PrintToString(board.received());
        quit(quorvane);
        EXPECT_EQ(c.sent + "\x18", board.received());
    }
}

struct NameCase {
    std::string typed;
    std::string uploaded;  // "" when nothing is sent
    std::string error;
};

// Where the name ends is played in-process (terminal_core_test); this is the
// console's part: a character typed in UTF-8 reaches the name as one byte
// of the console's code page, from 0x80 up, and cuts it there. A path
// dragged into the console comes quoted, its spaces kept.
TEST_F(TerminalTest, CtrlUNameEndsAtACharacterOutsideAscii)
{
    dir.write("my app.hex", file);
    const NameCase cases[] = {
        {"app.hex\xC3\xA9z\r", file, ""},  // typed "app.hex\u00E9z"
        {"\"my app.hex\"\r", file, ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.typed);
        board.clear_received();
        Quorvane quorvane(dir, {{"--attach"}});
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
        Quorvane quorvane(dir, {{"--attach"}});
        start(quorvane);
        quorvane.run().type("\x15");
        ASSERT_TRUE(quorvane.run().wait_out(kPrompt, wine::kStepTimeout));
        quorvane.run().type(first + rest);
        ASSERT_TRUE(quorvane.run().wait_err("\n", wine::kStepTimeout));
        EXPECT_EQ(first + ": arquivo ou pasta n\xE3o existe\r\n", quorvane.run().err());

        quorvane.run().type("\x15");
        ASSERT_TRUE(quorvane.run().wait_out(kPrompt + kPrompt, wine::kStepTimeout)) << quorvane.run().out();
        std::this_thread::sleep_for(milliseconds(500));  // an upload or a message would have begun
        EXPECT_EQ("\x15\x15", board.received());
        EXPECT_EQ(first + ": arquivo ou pasta n\xE3o existe\r\n", quorvane.run().err());
        quorvane.run().type("app.hex\r");
        ASSERT_TRUE(board.wait_for(file, wine::kStepTimeout)) << board.received();
        quit(quorvane);
        EXPECT_EQ("\x15\x15" + file + "\x18", board.received());
    }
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
    Quorvane quorvane(dir, {{"--attach"}});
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

}  // namespace
