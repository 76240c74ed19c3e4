// The terminal loop both programs run, in-process on a made-up port, console
// and clock, with each program's rules: which keys act and when, the reset
// and its message, Ctrl-U's upload, a port that goes away and comes back,
// and leaving on a fresh line. Time is the test's: a 5 s wait costs nothing.

#include "fake_terminal.h"
#include "quorvel_rules.h"
#include "temp_dir.h"
#include "terminal/terminal_loop.h"
#include "../../windows/quorvane_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class Program { kQuorvel, kQuorvane };

const TerminalRules& rules_of(Program program)
{
    return program == Program::kQuorvel ? quorvel_rules() : quorvane_rules();
}

std::string name_of(Program program)
{
    return program == Program::kQuorvel ? "quorvel" : "quorvane";
}

// One program's terminal on the made-up world.
struct Terminal {
    explicit Terminal(Program program, const std::string& port_name = "COM3")
        : port(time, port_name),
          console(program == Program::kQuorvel),
          waiter(time, port, console),
          session(port, console, time, waiter, rules_of(program))
    {
    }
    // Keys typed together at `when`: one pass of the loop finds them all.
    void types_at(int64_t when, const std::string& keys)
    {
        time.at(when, [this, keys] { console.types(keys); });
    }
    void board_sends_at(int64_t when, const std::string& bytes)
    {
        time.at(when, [this, bytes] { port.board_sends(bytes); });
    }
    // The program's own messages: quorvel's on the terminal, among the
    // board's bytes; quorvane's on standard error.
    const std::string& said() const { return console.messages_in_board_stream() ? console.screen : console.messages; }
    // The loop, then leaving as main() does; when it ended.
    int64_t run()
    {
        end = terminal_loop(session);
        session.leave_console(0);
        return time.now();
    }

    fake::Timeline time;
    fake::Port port;
    fake::Console console;
    fake::Waiter waiter;
    TerminalSession session;
    LoopEnd end = LoopEnd::kQuit;
};

TEST(CoreKeys, EachProgramsKeysReachTheBoardAndActByItsRules)
{
    struct Case {
        const char* what;
        Program program;
        std::vector<std::pair<int64_t, std::string>> typed;
        std::string sent;              // what the board receives, in order
        std::vector<int64_t> pulses;   // when DTR went up
        int64_t ended;                 // when the loop ended
        std::string messages;
    };
    const Case cases[] = {
        {"a pasted Ctrl-X is only sent; typed alone it leaves", Program::kQuorvel,
         {{10, "a\x18" "b"}, {20, "\x18"}}, "a\x18" "b\x18", {}, 20, ""},
        {"Ctrl-X last among keys typed together leaves", Program::kQuorvel, {{10, "ab\x18"}}, "ab\x18", {}, 10, ""},
        {"a pasted Ctrl-X is only sent, the rest of the paste with it", Program::kQuorvane,
         {{10, "abc\x18" "echo LEAKED\r"}, {20, "\x18"}}, "abc\x18" "echo LEAKED\r\x18", {}, 20, ""},
        {"Ctrl-X last among keys typed together leaves", Program::kQuorvane, {{10, "ab\x18"}}, "ab\x18", {}, 10, ""},
        {"Ctrl-R alone: one pulse, then the message", Program::kQuorvel,
         {{10, "\x12"}, {600, "\x18"}}, "\x12\x18", {10}, 600, "Board reset\n"},
        {"Ctrl-R pasted before other keys does not act", Program::kQuorvel,
         {{10, "\x12x"}, {600, "\x18"}}, "\x12x\x18", {}, 600, ""},
        {"Ctrl-R pasted before other keys does not act", Program::kQuorvane,
         {{10, "\x12x"}, {600, "\x18"}}, "\x12x\x18", {}, 600, ""},
        {"Ctrl-U pasted before other keys does not ask for a file", Program::kQuorvane,
         {{10, "\x15x"}, {20, "\x18"}}, "\x15x\x18", {}, 20, ""},
        {"two Ctrl-R in one pass of quorvel give one pulse", Program::kQuorvel,
         {{10, "\x12\x12"}, {600, "\x18"}}, "\x12\x12\x18", {10}, 600, "Board reset\n"},
        {"quorvel's Ctrl-U is a key like any other", Program::kQuorvel,
         {{10, "\x15"}, {20, "\x18"}}, "\x15\x18", {}, 20, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.program) + ": " + c.what);
        Terminal terminal(c.program);
        for (const auto& keys : c.typed) {
            terminal.types_at(keys.first, keys.second);
        }
        EXPECT_EQ(c.ended, terminal.run());
        EXPECT_EQ(c.sent, terminal.port.received);
        EXPECT_EQ(c.pulses, terminal.port.pulses);
        EXPECT_EQ(c.messages, terminal.said());
    }
}

TEST(CoreKeys, ControlBytesFromTheBoardAreShownAndActOnNothing)
{
    for (Program program : {Program::kQuorvel, Program::kQuorvane}) {
        SCOPED_TRACE(name_of(program));
        Terminal terminal(program);
        terminal.board_sends_at(5, "\x18\x12\x15 and on\n");
        terminal.types_at(100, "\x18");
        EXPECT_EQ(100, terminal.run()) << "only the typed Ctrl-X leaves";
        EXPECT_EQ("\x18\x12\x15 and on\n", terminal.console.screen);
        EXPECT_TRUE(terminal.port.pulses.empty());
        EXPECT_EQ("", terminal.console.prompts);
    }
}

// What the board sent while DTR held it in reset shows before the message,
// and the message starts on a line of its own; so does leaving.
TEST(CoreKeys, TheResetMessageAndLeavingStartAFreshLine)
{
    struct Case {
        Program program;
        std::string screen;
    };
    const Case cases[] = {
        {Program::kQuorvel, "prompt> \x12" "bye\nBoard reset\nhello\n"},
        {Program::kQuorvane, "prompt> \x12" "bye\nPlaca reiniciada\nhello\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.program));
        Terminal terminal(c.program);
        terminal.board_sends_at(1, "prompt> ");
        terminal.types_at(10, "\x12");
        terminal.port.board_reads = [&terminal](const std::string& keys) {
            if (keys == "\x12") {
                terminal.board_sends_at(200, "\x12" "bye");  // during the pulse
            }
        };
        terminal.board_sends_at(700, "hello");
        terminal.types_at(800, "\x18");
        terminal.run();
        EXPECT_EQ(c.screen, terminal.console.screen);
    }
}

class CoreUpload : public ::testing::Test {
protected:
    // A board that answers `answer` 3 ms after each line it reads.
    static void answers_each_line(Terminal& terminal, const std::string& answer)
    {
        terminal.port.board_reads = [&terminal, answer](const std::string& bytes) {
            if (!bytes.empty() && bytes.back() == '\n') {
                terminal.board_sends_at(terminal.time.now() + 3, answer);
            }
        };
    }

    const std::string records = ":0100000011EE\n:0100010022DC\n:00000001FF\n";
    bench::TempDir dir;
};

// quorvane's word for an answer that is neither "." nor "E".
std::string kOtherAnswer(const std::string& shown)
{
    return "quorvane: a placa respondeu \"" + shown + "\" em vez de \".\": o resto do arquivo n\xE3o foi enviado\n";
}

// Ctrl-U: the prompt, the name cut at its first space, the file sent line by
// line, each answer shown (those within 20 ms of the last one together), and
// the terminal goes on.
TEST_F(CoreUpload, QuorvanesCtrlUAsksForAFileAndUploadsIt)
{
    Terminal terminal(Program::kQuorvane);
    const std::string path = dir.write("app.hex", records);
    terminal.console.typed_lines = {path + " ignored\n"};
    answers_each_line(terminal, ".");
    terminal.types_at(10, "\x15");
    terminal.board_sends_at(500, "running\n");
    terminal.types_at(600, "\x18");
    EXPECT_EQ(600, terminal.run());

    EXPECT_EQ("\x15" + records + "\x18", terminal.port.received);
    EXPECT_EQ("Envia arquivo hex.\nNome do arquivo=", terminal.console.prompts);
    EXPECT_EQ("...", terminal.console.answers);
    EXPECT_EQ((std::vector<std::string>{".", ".."}), terminal.console.answer_writes)
        << "the first answer at once, the next two, 3 ms apart, together";
    EXPECT_EQ("", terminal.console.messages);
    EXPECT_EQ("Envia arquivo hex.\nNome do arquivo=...running\n", terminal.console.screen);
}

// The port is not read while the name is typed. What the board sent
// meanwhile (a loader's "E" for the 0x15 itself) is shown as the board's
// text on a line of its own, never taken for the first line's answer nor
// shown among the dots: the whole file goes. The name's ending is not
// looked at.
TEST_F(CoreUpload, QuorvanesCtrlUShowsWhatCameDuringThePromptAndSendsTheWholeFile)
{
    Terminal terminal(Program::kQuorvane);
    const std::string path = dir.write("firmware", records);
    terminal.console.typed_lines = {path + "\n"};
    terminal.console.while_asking = [&terminal] { terminal.port.board_sends("E"); };
    answers_each_line(terminal, ".");
    terminal.types_at(10, "\x15");
    terminal.types_at(600, "\x18");
    terminal.run();
    EXPECT_EQ("\x15" + records + "\x18", terminal.port.received);
    EXPECT_EQ("Envia arquivo hex.\nNome do arquivo=E\n...\n", terminal.console.screen);
    EXPECT_EQ("", terminal.console.messages);
}

TEST_F(CoreUpload, ASilentBoardIsGivenFiveSecondsThenTheTerminalGoesOn)
{
    struct Case {
        Program program;
        std::string messages;
    };
    const Case cases[] = {
        {Program::kQuorvel, "No answer\n"},
        {Program::kQuorvane, "N\xE3o responde...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.program));
        Terminal terminal(c.program);
        const std::string path = dir.write("app.hex", records);
        terminal.time.advance_to(100);
        const TerminalSession::Upload upload = terminal.session.upload_hex(path.c_str());
        EXPECT_TRUE(upload.opened);
        EXPECT_EQ(UploadEnd::kNoAnswer, upload.result.end);
        EXPECT_EQ(5100, terminal.time.now()) << "one wait of 5 s, no more";
        EXPECT_EQ(":0100000011EE\n", terminal.port.received) << "nothing after the unanswered line";
        EXPECT_EQ(c.messages, terminal.said());
    }
}

TEST_F(CoreUpload, AnAnswerWithinFiveSecondsIsWaitedFor)
{
    for (Program program : {Program::kQuorvel, Program::kQuorvane}) {
        SCOPED_TRACE(name_of(program));
        Terminal terminal(program);
        terminal.port.board_reads = [&terminal](const std::string& bytes) {
            if (bytes.back() == '\n') {
                terminal.board_sends_at(terminal.time.now() + 4990, ".");
            }
        };
        const std::string path = dir.write("app.hex", records);
        EXPECT_EQ(UploadOutcome::kAccepted, terminal.session.upload_hex(path.c_str()).result.outcome);
        EXPECT_EQ(records, terminal.port.received);
        EXPECT_EQ(3 * 4990, terminal.time.now());
    }
}

TEST_F(CoreUpload, EachProgramJudgesAnswersByItsRules)
{
    struct Case {
        Program program;
        std::string answer;     // to every line
        std::string sent;       // lines the board got
        UploadOutcome outcome;
        std::string screen;     // answers and words, in order
    };
    const std::string first = ":0100000011EE\n";
    const Case cases[] = {
        {Program::kQuorvel, ".", records, UploadOutcome::kAccepted, "...OK\n"},
        {Program::kQuorvane, ".", records, UploadOutcome::kAccepted, "..."},
        // quorvel goes on after a refused line and tells it at the end.
        {Program::kQuorvel, "E", records, UploadOutcome::kRefusedLines, "EEEOK\n3 lines answered E: 1, 2, 3\n"},
        // quorvane's upload ends at the first answer that isn't a dot, and
        // says so on a line of its own.
        {Program::kQuorvane, "E", first, UploadOutcome::kRefusedLines, "E\n1 linha respondida E: 1\n"},
        // quorvel's answer is what one read brings: the whole reply; to the
        // end-of-file record, its first byte (the rest is the terminal's).
        {Program::kQuorvel, ".\r\n", records, UploadOutcome::kAccepted, ".\r\n.\r\n.OK\n"},
        // quorvane's is one byte: the rest is the next line's answer.
        {Program::kQuorvane, "?!", first, UploadOutcome::kNoAnswer, "?\n" + kOtherAnswer("?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.program) + " answering " + c.answer);
        Terminal terminal(c.program);
        answers_each_line(terminal, c.answer);
        const std::string path = dir.write("app.hex", records);
        EXPECT_EQ(c.outcome, terminal.session.upload_hex(path.c_str()).result.outcome);
        EXPECT_EQ(c.sent, terminal.port.received);
        EXPECT_EQ(c.screen, terminal.console.screen);
    }
}

// Gone: said once on a fresh line, keys go nowhere, looked for twice a
// second, said to be back, and relayed again without a reset pulse.
TEST(CoreLine, APortThatGoesAwayIsLookedForAndUsedAgainWhenBack)
{
    struct Case {
        Program program;
        std::string port_name;
        std::string screen;
    };
    const Case cases[] = {
        {Program::kQuorvel, "/dev/ttyUSB0",
         "abc\nquorvel: \"/dev/ttyUSB0\" is gone; looking for it (Ctrl-X quits)\n"
         "quorvel: \"/dev/ttyUSB0\" is back\nback\n"},
        {Program::kQuorvane, "COM3",
         "abc\nquorvane: COM3 sumiu; procurando (Ctrl-X sai)\nquorvane: COM3 voltou\nback\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.program));
        Terminal terminal(c.program, c.port_name);
        terminal.board_sends_at(5, "abc");
        terminal.time.at(100, [&terminal] { terminal.port.goes_away(); });
        terminal.types_at(300, "zz\x12");
        terminal.time.at(1000, [&terminal] { terminal.port.comes_back(); });
        terminal.board_sends_at(1200, "back");
        terminal.types_at(1300, "\x18");
        EXPECT_EQ(1300, terminal.run());
        EXPECT_EQ(c.screen, terminal.console.screen);
        EXPECT_EQ(2, terminal.port.reopens) << "looked for at 600 ms and found at 1100 ms";
        EXPECT_EQ("\x18", terminal.port.received) << "keys typed while it was gone went nowhere";
        EXPECT_TRUE(terminal.port.pulses.empty()) << "no reset while gone, nor when back";
    }
}

TEST(CoreLine, ALineThatCannotComeBackEndsTheSessionOnceShown)
{
    Terminal terminal(Program::kQuorvel, "/dev/pts/7");
    terminal.port.comes_back_ever = false;
    terminal.board_sends_at(5, "last words");
    terminal.time.at(50, [&terminal] { terminal.port.goes_away(); });
    terminal.run();
    EXPECT_EQ(LoopEnd::kLineGone, terminal.end);
    EXPECT_EQ("last words\nquorvel: \"/dev/pts/7\" is gone; a pty does not come back\n", terminal.console.screen);
    EXPECT_EQ(0, terminal.port.reopens);
}

// A path dragged into the console comes quoted: it ends at its closing quote.
TEST(CoreCtrlU, TheTypedNameEndsAtItsFirstSpaceControlOrHighByte)
{
    const std::pair<std::string, std::string> cases[] = {
        {"app.hex\n", "app.hex"},        {"app.hex rest\n", "app.hex"}, {" app.hex\n", ""},
        {"a\tb", "a"},                   {"caf\xE9.hex\n", "caf"},      {"del\x7F" "ok\n", "del\x7F" "ok"},
        {"", ""},
        {"\"C:\\my files\\app.hex\"\r\n", "C:\\my files\\app.hex"},
        {"\"my app.hex\" rest\n", "my app.hex"},
        {"\"unclosed name\n", "unclosed name"},
        {"\"\"\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, cut_file_name(c.first)) << c.first;
    }
}

// quorvane: what is sent and shown for each way an upload stops; "\n" on the
// screen is the fresh line Ctrl-X leaves when the answers left one open.
TEST_F(CoreUpload, QuorvanesUploadStopsAtTheEndRecordAnAnswerOtherThanADotOrALineThatIsNoRecord)
{
    const auto kNotARecord = [](int line) {
        return "quorvane: a linha " + std::to_string(line) +
               " n\xE3o \xE9 registro (n\xE3o come\xE7" "a com \":\"): o resto do arquivo n\xE3o foi enviado";
    };
    const std::string data1 = ":10000000000102030405060708090A0B0C0D0E0F78\r\n";
    const std::string data2 = ":10001000101112131415161718191A1B1C1D1E1F68\r\n";
    const std::string data3 = ":10002000202122232425262728292A2B2C2D2E2F58\r\n";
    const std::string end = ":00000001FF\r\n";
    const std::string long_record = ":" + std::string(299, '0') + "\r\n";
    const std::string with_nuls(":0400000012\0 34\0 56E8\r\n", 23);
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> answers;  // in turn, the last one from then on
        std::string sent;
        std::string screen;
    };
    const Case cases[] = {
        {"answer other than a dot", data1 + data2 + data3 + end, {".", "E"}, data1 + data2,
         ".E\n1 linha respondida E: 2\n"},
        {"answer neither a dot nor E", data1 + data2 + end, {".", "?"}, data1 + data2, ".?\n" + kOtherAnswer("?")},
        {"a running program's echo", data1 + end, {":"}, data1, ":\n" + kOtherAnswer(":")},
        {"a control byte", data1 + end, {"\x15"}, data1, "\x15\n" + kOtherAnswer("\\x15")},
        {"NULs inside a record", with_nuls + end, {"."}, with_nuls + end, "..\n"},
        {"'/A' where the record type is", ":000000/A\r\n" + data1 + end, {"."}, ":000000/A\r\n" + data1 + end,
         "...\n"},
        {"empty file", "", {"."}, "", "PATH: vazio, nada enviado\n"},
        {"end record before the end", data1 + end + data2, {"."}, data1 + end, "..\n"},
        {"blank line, told by its number", data1 + "\r\n" + data2 + end, {"."}, data1, ".\n" + kNotARecord(2) + "\n"},
        {"comment line", data1 + "; built today\r\n" + data2, {"."}, data1, ".\n" + kNotARecord(2) + "\n"},
        {"last line without newline", data1 + ":00000001FF", {"."}, data1 + ":00000001FF", "..\n"},
        {"newline-only endings", ":0100000001FE\n:00000001FF\n", {"."}, ":0100000001FE\n:00000001FF\n", "..\n"},
        {"line over 255 characters", long_record + end, {"."}, long_record + end, "...\n"},
        {"answer other than a dot to a first piece", long_record + end, {"E"}, long_record.substr(0, 255),
         "E\n1 linha respondida E: 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Terminal terminal(Program::kQuorvane);
        const std::string path = dir.write("app.hex", c.file);
        auto answers = std::make_shared<std::vector<std::string>>(c.answers);
        terminal.port.board_reads = [&terminal, answers](const std::string&) {
            terminal.board_sends_at(terminal.time.now() + 2, answers->front());
            if (answers->size() > 1) {
                answers->erase(answers->begin());
            }
        };
        terminal.session.upload_hex(path.c_str());
        terminal.session.leave_console(0);
        EXPECT_EQ(c.sent, terminal.port.received);
        std::string screen = c.screen;
        if (screen.compare(0, 4, "PATH") == 0) {
            screen.replace(0, 4, path);
        }
        EXPECT_EQ(screen, terminal.console.screen);
    }
}

}  // namespace
