// The keys inside a session, in-process on a made-up port, console and clock,
// with each program's rules: the command key and its table, the reset that
// fails on a line without DTR, local echo and the line-end maps.

#include "views/board_views.h"
#include "terminal/command_keys.h"
#include "fake_terminal.h"
#include "terminal/line_ends.h"
#include "quorvel_rules.h"
#include "views/session_log.h"
#include "temp_dir.h"
#include "terminal/terminal_loop.h"
#include "../../windows/quorvane_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs whole terminal sessions on fakes and compares what reached the port, the screen and the
// log. A test builds a Session, queues typed keys and board bytes on the fake timeline, then calls
// run(), which loops until the session ends and then leaves the console; the checks read the fakes
// afterwards. Anything that changes the fakes' behaviour, such as prompt answers or a missing DTR,
// must be set before run(). The two programs share the session code and differ here in the rules
// object and in the wording of their messages.
enum class Program { kQuorvel, kQuorvane };

// For tests whose expected bytes and times are the same under both rule sets; where the wording
// differs, the case table names the program instead.
const Program kBoth[] = {Program::kQuorvel, Program::kQuorvane};

// Also used to build expected text, so it must match the prefix the rules put before their
// messages.
std::string name_of(Program program) { return program == Program::kQuorvel ? "quorvel" : "quorvane"; }

class FixedClock : public WallClock {
public:
    TimeOfDay time_of_day() override
    {
        return {.hours = 12, .minutes = 34, .seconds = 56, .milliseconds = 789, .year = 2027, .month = 1, .day = 4,
                .steady_milliseconds = 5000};
    }
};

// One program's session with the settings given, its board's bytes shown
// through the views as main() builds them (a log when `log_path` is named).
struct Session {
    Session(Program program, Settings given, const std::string& log_path = "")
        : settings(std::move(given)),
          port(time),
          console(program == Program::kQuorvel),
          waiter(time, port, console),
          session(port, console, time, waiter,
                  program == Program::kQuorvel ? quorvel_rules() : quorvane_rules())
    {
        // With no path the log stays unopened; tests that read a log file must pass one and also
        // set settings.logging.
        if (!log_path.empty()) {
            log.open(log_path);
        }
        // Built after the session because the views write to the session's console sink; only then
        // can the session be told to show the board through them.
        views = std::make_unique<BoardViews>(settings, session.console_sink(), wall_clock, log, nullptr);
        session.use_settings(settings);
        session.show_board_through(*views);
    }
    void types_at(int64_t when, const std::string& keys)
    {
        // The keys are copied into the callback, which runs after this call has returned. It also
        // holds this, so a Session must stay where it is once events are queued.
        time.at(when, [this, keys] { console.types(keys); });
    }
    void board_sends_at(int64_t when, const std::string& bytes)
    {
        time.at(when, [this, bytes] { port.board_sends(bytes); });
    }
    int64_t run()
    {
        terminal_loop(session);
        // Leaving belongs to the run: it ends a line still open on the screen, which the expected
        // screens count on. The time returned is read after it.
        session.leave_console(0);
        return time.now();
    }

    // Members are constructed in this order, whatever the initializer list says: time must come
    // before port, and time, port, console and waiter before session, which is handed all four.
    Settings settings;
    fake::Timeline time;
    fake::Port port;
    fake::Console console;
    fake::Waiter waiter;
    TerminalSession session;
    FixedClock wall_clock;
    SessionLog log;
    // A pointer so that it can be filled in the constructor's body, after the log has been opened
    // or left closed.
    std::unique_ptr<BoardViews> views;
};

// The default is C-t: the low five bits of 't' (0x74) give 0x14. A Settings left alone has a
// negative command_key, meaning none.
Settings with_command_key(int key = 0x14)
{
    Settings settings;
    settings.command_key = key;
    return settings;
}

TEST(CommandKey, KeyNamesAreReadAndWritten)
{
    // The code is the character's low five bits, so ']' (0x5D) gives 0x1D and '_' (0x5F) gives
    // 0x1F. -1 marks a refused name: no prefix, nothing or two characters after it, or a digit.
    const std::pair<const char*, int> cases[] = {
        {"C-t", 0x14}, {"c-T", 0x14}, {"Ctrl-a", 0x01}, {"^]", 0x1D}, {"C-_", 0x1F},
        {"C-", -1},    {"t", -1},     {"C-tt", -1},     {"C-1", -1},  {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, parse_key_name(c.first));
    }
    // Names are written in one form whatever was read: "^]" comes back as "C-]".
    EXPECT_EQ("C-t", key_name(0x14));
    EXPECT_EQ("C-]", key_name(0x1D));
}

// With the command key on, Ctrl-X, Ctrl-R and Ctrl-U are the board's like
// any key; the command key and its letter never reach the board.
TEST(CommandKey, ControlKeysAreTheBoardsAndCommandsActOnTheHost)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int64_t, std::string>> typed;
        std::string sent;
        std::vector<int64_t> pulses;
        std::vector<int64_t> breaks;
        int64_t ended;
    };
    // "\x14" and "b" are separate literals because b is a hex digit and would be taken into the
    // escape. In the reset case the pulse starts at 10 and lasts 500 ms, so the q at 600 comes
    // after it.
    const Case cases[] = {
        {"Ctrl-X, Ctrl-R, Ctrl-U alone are only sent; C-t q quits", {{10, "\x18"}, {20, "\x12"}, {30, "\x15"}, {40, "\x14q"}},
         "\x18\x12\x15", {}, {}, 40},
        {"keys after q are never sent", {{10, "ab\x14qcd"}}, "ab", {}, {}, 10},
        {"C-t r pulses DTR; keys typed with it follow the pulse", {{10, "\x14rxy"}, {600, "\x14q"}}, "xy", {10}, {}, 600},
        {"C-t b sends a break", {{10, "a\x14" "b"}, {20, "\x14q"}}, "a", {}, {10}, 20},
        {"C-t C-t sends one C-t", {{10, "\x14\x14"}, {20, "\x14q"}}, "\x14", {}, {}, 20},
        {"the command key split from its letter", {{10, "\x14"}, {15, "q"}}, "", {}, {}, 15},
    };
    for (Program program : kBoth) {
        for (const Case& c : cases) {
            SCOPED_TRACE(name_of(program) + ": " + c.what);
            Session s(program, with_command_key());
            for (const auto& keys : c.typed) {
                s.types_at(keys.first, keys.second);
            }
            // The session runs inside this check, so it must stay ahead of the others, which read
            // what the port recorded during the run.
            EXPECT_EQ(c.ended, s.run());
            EXPECT_EQ(c.sent, s.port.received);
            EXPECT_EQ(c.pulses, s.port.pulses);
            EXPECT_EQ(c.breaks, s.port.breaks);
        }
    }
}

// Every message a command causes is a line of its own, marked as the
// program's, even where the board's line was left open.
TEST(CommandKey, EachCommandSaysWhatItDidOnALineOfItsOwn)
{
    struct Case {
        Program program;
        std::string keys;   // after C-t
        std::string said;   // the line, after a fresh line
    };
    // The counts for s come from the events below: "prompt>" is 7 bytes, "ab" is 2, and the
    // command at 1000 ms gives 0:00:01. The command key and its letter are not counted.
    const Case cases[] = {
        {Program::kQuorvel, "e", "quorvel: echo on\n"},
        {Program::kQuorvane, "e", "quorvane: eco ligado\n"},
        {Program::kQuorvel, "t", "quorvel: timestamps on\n"},
        {Program::kQuorvel, "x", "quorvel: hex view on\n"},
        {Program::kQuorvane, "x", "quorvane: hexa ligado\n"},
        {Program::kQuorvel, "l", "quorvel: no log: name one with log=FILE\n"},
        {Program::kQuorvel, "b", "quorvel: break sent\n"},
        {Program::kQuorvane, "b", "quorvane: break enviado\n"},
        {Program::kQuorvel, "z", "quorvel: no such command: C-t ? lists them\n"},
        {Program::kQuorvel, "s", "quorvel: COM3 9600 baud 8N1\nquorvel: 7 bytes from the board, 2 to it, in 0:00:01\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.program) + ": " + c.keys);
        Session s(c.program, with_command_key());
        // Sent without a line end, so the message has to break the line first. "ab" is typed
        // before the command, so turning echo on does not show it.
        s.board_sends_at(5, "prompt>");
        s.types_at(10, "ab");
        s.types_at(1000, "\x14" + c.keys);
        s.types_at(2000, "\x14q");
        s.run();
        EXPECT_EQ("prompt>\n" + c.said, s.console.screen) << "a fresh line first";
        if (c.program == Program::kQuorvane) {
            EXPECT_EQ(c.said, s.console.messages) << "quorvane's messages go to standard error";
        }
    }
}

// With the command key on, Ctrl-X and Ctrl-R only go to the board: a
// message that names a key names the command key's.
TEST(CommandKey, MessagesNameTheKeysAsTheyAreTypedThen)
{
    EXPECT_EQ("gone (C-t q quits); C-t r resets, C-t u uploads",
              keys_named("gone (Ctrl-X quits); Ctrl-R resets, Ctrl-U uploads", 0x14));
    EXPECT_EQ("C-a q C-a q", keys_named("Ctrl-X Ctrl-X", 0x01));
    EXPECT_EQ("gone (Ctrl-X quits)", keys_named("gone (Ctrl-X quits)", -1)) << "the default's words stay";

    struct Case {
        Program program;
        std::string said;
    };
    const Case cases[] = {
        {Program::kQuorvel, "abc\nquorvel: \"COM3\" is gone; looking for it (C-t q quits)\nquorvel: \"COM3\" is back\n"},
        {Program::kQuorvane, "abc\nquorvane: COM3 sumiu; procurando (C-t q sai)\nquorvane: COM3 voltou\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.program));
        Session s(c.program, with_command_key());
        s.board_sends_at(5, "abc");
        s.time.at(100, [&s] { s.port.goes_away(); });
        s.time.at(1000, [&s] { s.port.comes_back(); });
        s.types_at(2000, "\x14q");
        s.run();
        EXPECT_EQ(c.said, s.console.screen);
    }
}

// What a letter does is a function in its row: a row without one would be
// listed in the help and do nothing. Each letter is one row, the quit is the
// loop's, and the three keys that act without the command key have a letter.
TEST(CommandKey, EachLetterIsOneRowThatActsOrQuits)
{
    std::set<char> letters;
    std::set<std::string> stand_ins;
    int quits = 0;
    for (const CommandKey& key : command_keys()) {
        SCOPED_TRACE(std::string(1, key.letter));
        EXPECT_TRUE(letters.insert(key.letter).second) << "a letter twice";
        EXPECT_NE(key.quits, key.run != nullptr);
        quits += key.quits ? 1 : 0;
        if (key.stands_for != nullptr) {
            stand_ins.insert(key.stands_for);
        }
    }
    EXPECT_EQ(1, quits);
    EXPECT_EQ((std::set<std::string>{"Ctrl-R", "Ctrl-U", "Ctrl-X"}), stand_ins);
}

TEST(CommandKey, TheHelpLineIsMadeFromTheTable)
{
    // A key other than the default shows that the help names the key in force, at its start and at
    // its end.
    Session s(Program::kQuorvel, with_command_key(0x01));
    s.types_at(10, "\x01?");
    s.types_at(20, "\x01q");
    s.run();
    // Built from the same table as the help, so a command added there needs no change here; only
    // the layout around the entries is fixed.
    std::string expected = "quorvel: C-a then: ";
    for (const CommandKey& key : command_keys()) {
        expected += std::string(1, key.letter) + " " + key.english + ", ";
    }
    EXPECT_EQ(expected + "C-a sends C-a\n", s.console.screen);
}

// B asks for a rate and applies it at once; one the port refuses leaves
// the rate as it was. u asks for a HEX file in quorvel too.
TEST(CommandKey, RateAndUploadAskForWhatTheyNeed)
{
    struct Case {
        Program program;
        std::string typed_line;
        std::string said;      // the prompt, then the answer
        std::string settings;  // what s says of the port afterwards
    };
    const Case cases[] = {
        {Program::kQuorvel, "115200", "quorvel: rate: quorvel: the line runs at 115200 baud\n", "COM3 115200 baud"},
        {Program::kQuorvel, "1234",
         "quorvel: rate: quorvel: \"1234\": not a rate this line takes; the rate stays as it was\n", "COM3 9600 baud"},
        {Program::kQuorvel, "fast",
         "quorvel: rate: quorvel: \"fast\": not a rate this line takes; the rate stays as it was\n", "COM3 9600 baud"},
        {Program::kQuorvane, "57600\n", "quorvane: velocidade: quorvane: a linha usa 57600 baud\n", "COM3 57600 baud"},
        // Esc, or Enter alone: given up, nothing quoted back
        {Program::kQuorvel, "", "quorvel: rate: quorvel: the rate stays as it was\n", "COM3 9600 baud"},
        {Program::kQuorvane, "\n", "quorvane: velocidade: quorvane: a velocidade fica a que estava\n", "COM3 9600 baud"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.program) + ": " + c.typed_line);
        Session s(c.program, with_command_key());
        s.console.typed_lines.push_back(c.typed_line);
        s.types_at(10, "\x14" "B");
        s.types_at(20, "\x14s\x14q");
        s.run();
        EXPECT_EQ(0u, s.console.screen.find(c.said)) << s.console.screen;
        EXPECT_NE(std::string::npos, s.console.screen.find(name_of(c.program) + ": " + c.settings)) << s.console.screen;
        EXPECT_EQ("", s.port.received) << "nothing typed for the prompt reaches the board";
    }

    bench::TempDir dir;
    const std::string hex = dir.write("app.hex", ":00000001FF\n");
    Session s(Program::kQuorvel, with_command_key());
    s.console.typed_lines.push_back(hex);
    s.port.board_reads = [&s](const std::string& written) {
        if (written.find(":00000001FF") != std::string::npos) {
            s.port.board_sends(".");
        }
    };
    s.types_at(10, "\x14u");
    s.types_at(3000, "\x14q");
    s.run();
    EXPECT_EQ(":00000001FF\n", s.port.received) << "the file went to the board";
    EXPECT_EQ("quorvel: HEX file to upload: ", s.console.prompts);
    EXPECT_NE(std::string::npos, s.console.screen.find(".OK\n")) << s.console.screen;
}

// t, x and l change the views while the session runs: the log keeps the
// board's raw bytes whatever the console shows, and stops while it is off.
TEST(CommandKey, TogglesChangeTheViewsAsTheSessionRuns)
{
    bench::TempDir dir;
    const std::string log_path = dir.path() + "/session.log";
    Settings settings = with_command_key();
    // The log starts on, so the first l turns it off and the second turns it on again.
    settings.logging = true;
    Session s(Program::kQuorvel, settings, log_path);
    s.board_sends_at(10, "one\n");
    s.types_at(20, "\x14t");
    s.board_sends_at(30, "two\n");
    s.types_at(40, "\x14t\x14x");
    // Two bytes fill only part of a hex row, yet the row must appear before "hex view off" at 300.
    s.board_sends_at(50, "AB");
    s.types_at(300, "\x14x\x14l");
    s.board_sends_at(310, "unlogged\n");
    s.types_at(320, "\x14l");
    s.board_sends_at(330, "end\n");
    s.types_at(400, "\x14q");
    s.run();
    EXPECT_EQ("one\n"
              "quorvel: timestamps on\n"
              "[12:34:56.789] two\n"
              "quorvel: timestamps off\n"
              "quorvel: hex view on\n"
              "00000000  41 42                                             |AB|\n"
              "quorvel: hex view off\n"
              "quorvel: log off\n"
              "unlogged\n"
              "quorvel: log on\n"
              "end\n",
              s.console.screen);
    // Timestamps do go into the log, hex rows do not. "AB" had no line end and "unlogged" was
    // skipped, so "end" follows it directly; "one" surviving shows that switching back on does not
    // empty the file.
    EXPECT_EQ("one\n[12:34:56.789] two\nABend\n", dir.read("session.log"));
}

// d and g toggle DTR and RTS from where they rest, p pulses DTR for the
// pulse's length; each says what it did, or that the line has no such wire.
TEST(CommandKey, LineLettersSetTheWiresAndSaySo)
{
    using Change = fake::Port::LineChange;
    struct Case {
        Program program;
        std::string keys;
        bool has_dtr;
        std::vector<Change> changes;
        std::string said;
    };
    const Case cases[] = {
        {Program::kQuorvel, "\x14" "d" "\x14" "d", true,
         {{100, ModemLine::dtr, true}, {100, ModemLine::dtr, false}}, "quorvel: DTR on\nquorvel: DTR off\n"},
        {Program::kQuorvane, "\x14g", true, {{100, ModemLine::rts, true}}, "quorvane: RTS ligado\n"},
        {Program::kQuorvel, "\x14p", true, {{100, ModemLine::dtr, true}, {350, ModemLine::dtr, false}},
         "quorvel: DTR pulsed for 250 ms\n"},
        {Program::kQuorvel, "\x14" "d" "\x14p", true,
         {{100, ModemLine::dtr, true}, {100, ModemLine::dtr, false}, {350, ModemLine::dtr, true}},
         "quorvel: DTR on\nquorvel: DTR pulsed for 250 ms\n"},
        {Program::kQuorvel, "\x14g", false, {{100, ModemLine::rts, true}}, "quorvel: RTS can't be set on \"COM3\"\n"},
        {Program::kQuorvane, "\x14p", false, {{100, ModemLine::dtr, true}, {350, ModemLine::dtr, false}},
         "quorvane: DTR n\xE3o muda em COM3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.program) + ": " + c.said);
        Settings settings = with_command_key();
        settings.port.pulse_milliseconds = 250;
        Session s(c.program, settings);
        s.port.has_dtr = c.has_dtr;
        s.types_at(100, c.keys);
        s.types_at(1000, "\x14q");
        s.run();
        EXPECT_EQ(c.changes, s.port.line_changes);
        EXPECT_EQ(c.said, s.console.screen);
        EXPECT_EQ("", s.port.received) << "nothing of it reached the board";
    }
}

// h, n and m change what is sent and shown while the session runs; f turns
// the file service off and on; T goes round the timestamps' formats.
TEST(CommandKey, SessionLettersChangeWhatIsSentAndShown)
{
    struct Case {
        const char* what;
        Program program;
        std::vector<std::pair<int64_t, std::string>> typed;
        std::vector<std::pair<int64_t, std::string>> board;
        std::string sent;
        std::string screen;
    };
    const Case cases[] = {
        {"hex pairs go out as bytes, a lone digit waits, other keys are dropped", Program::kQuorvel,
         {{10, "\x14h"}, {20, "41 0d z4"}, {30, "2"}, {40, "\x14h"}, {50, "x"}}, {}, "A\rBx",
         "quorvel: hex input on\nquorvel: hex input off\n"},
        {"a half pair is dropped when hex input ends", Program::kQuorvane,
         {{10, "\x14h"}, {20, "4"}, {30, "\x14h"}, {40, "1"}}, {}, "1",
         "quorvane: entrada hexa ligado\nquorvane: entrada hexa desligado\n"},
        {"Enter goes round CR, LF, CR LF and as typed", Program::kQuorvel,
         {{10, "\x14n"}, {20, "a\n"}, {30, "\x14n\x14n"}, {40, "b\n"}, {50, "\x14n"}, {60, "c\n"}}, {},
         "a\rb\r\nc\n",
         "quorvel: Enter sends CR\nquorvel: Enter sends LF\nquorvel: Enter sends CR LF\n"
         "quorvel: Enter sends what the terminal gives\n"},
        {"the board's line ends go round the maps", Program::kQuorvel,
         {{10, "\x14m"}, {30, "\x14m"}}, {{20, "a\nb"}, {40, "\rc\n"}}, "",
         "quorvel: the board's line ends shown: inlcrnl\na\r\nb\nquorvel: the board's line ends shown: icrcrnl\n"
         "\r\nc\n"},
        {"the timestamps go round their formats, shown from the first", Program::kQuorvel,
         {{10, "\x14T"}, {30, "\x14T\x14T"}}, {{20, "one\n"}, {40, "two\n"}}, "",
         "quorvel: timestamps start\n[+0:00:05.000] one\nquorvel: timestamps delta\nquorvel: timestamps iso\n"
         "[2027-01-04T12:34:56.789] two\n"},
        {"a program without a file service says so", Program::kQuorvane, {{10, "\x14" "f"}}, {}, "",
         "quorvane: sem servi\xE7o de arquivos no quorvane\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s(c.program, with_command_key());
        for (const auto& [when, keys] : c.typed) {
            s.types_at(when, keys);
        }
        for (const auto& [when, bytes] : c.board) {
            s.board_sends_at(when, bytes);
        }
        s.types_at(1000, "\x14q");
        s.run();
        EXPECT_EQ(c.sent, s.port.received);
        EXPECT_EQ(c.screen, s.console.screen);
    }
}

// A line without DTR (a pty, a network line): the reset says it failed.
TEST(ResetPulse, ALineWithoutDtrSaysTheResetFailed)
{
    // The Portuguese text is expected with the single byte 0xE3 for its accented letter, not the
    // two bytes of UTF-8.
    const std::pair<Program, std::string> cases[] = {
        {Program::kQuorvel, "quorvel: reset failed: DTR can't be raised on \"COM3\" (a pty or a network line has none)\n"},
        {Program::kQuorvane, "quorvane: reset falhou: COM3 n\xE3o levanta DTR\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.first));
        // Both ways to reset are tried: Ctrl-R itself when there is no command key, C-t r when
        // there is one. The quit at 600 falls after the 500 ms begun at 10.
        for (const Settings& settings : {Settings(), with_command_key()}) {
            Session s(c.first, settings);
            s.port.has_dtr = false;
            s.board_sends_at(5, "count 10");
            s.types_at(10, settings.command_key < 0 ? "\x12" : "\x14r");
            s.types_at(600, settings.command_key < 0 ? "\x18" : "\x14q");
            s.run();
            EXPECT_EQ("count 10\n" + c.second, s.console.screen);
            EXPECT_EQ(1u, s.port.pulses.size()) << "the 500 ms pass all the same";
        }
    }
}

// Echo shows what is sent; Enter goes out as mapped; the board's lone CR
// and LF show as mapped while the log keeps them raw.
TEST(LineEnds, EchoAndEnterMapWhatIsSentAndShown)
{
    struct Case {
        const char* what;
        unsigned flags;
        bool echo;
        std::string typed;
        std::string sent;
        std::string echoed;
    };
    const Case cases[] = {
        {"as typed, no echo", 0, false, "ls\n", "ls\n", ""},
        {"Enter as CR", kEnterSendsCr, false, "ls\n", "ls\r", ""},
        {"Enter as CR LF, echoed", kEnterSendsCrLf, true, "ls\r", "ls\r\n", "ls\r\n"},
        {"Enter as LF from a CR", kEnterSendsLf, true, "a\rb", "a\nb", "a\nb"},
    };
    for (Program program : kBoth) {
        for (const Case& c : cases) {
            SCOPED_TRACE(name_of(program) + ": " + c.what);
            Settings settings;
            settings.line_ends = c.flags;
            if (c.echo) {
                settings.flags.insert(Flag::echo);
            }
            Session s(program, settings);
            s.types_at(10, c.typed);
            s.types_at(20, "\x18");
            s.run();
            EXPECT_EQ(c.sent + "\x18", s.port.received);
            // Ctrl-X is echoed too, and leaving ends the line it left open.
            EXPECT_EQ(c.echo ? c.echoed + "\x18\n" : "", s.console.screen);
        }
    }
}

TEST(LineEnds, TheBoardsLoneCrAndLfShowAsMappedAndAreLoggedRaw)
{
    struct Case {
        const char* what;
        unsigned flags;
        std::vector<std::string> pieces;
        std::string shown;
    };
    // A CR LF pair is never doubled: with both maps on, "c\r\n\n" shows as "c\r\n\r\n", only the
    // second LF being alone. In the split case the CR ending one read must be remembered, or the
    // LF opening the next would count as lone.
    const Case cases[] = {
        {"as they come", 0, {"a\rb\nc\r\n"}, "a\rb\nc\r\n"},
        {"lone LF", kShowLoneLfAsCrLf, {"a\rb\nc\r\n"}, "a\rb\r\nc\r\n"},
        {"lone CR", kShowLoneCrAsCrLf, {"a\rb\nc\r\n"}, "a\r\nb\nc\r\n"},
        {"both", kShowLoneCrAsCrLf | kShowLoneLfAsCrLf, {"a\rb\nc\r\n\n"}, "a\r\nb\r\nc\r\n\r\n"},
        {"CR LF split between reads", kShowLoneCrAsCrLf | kShowLoneLfAsCrLf, {"c\r", "\nd"}, "c\r\nd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench::TempDir dir;
        Settings settings;
        settings.line_ends = c.flags;
        settings.logging = true;
        Session s(Program::kQuorvel, settings, dir.path() + "/raw.log");
        std::string raw;
        // Pieces are sent 10 ms apart so that they arrive as separate reads; after the loop, when
        // lies past the last one, so the quit cannot overtake them.
        int64_t when = 10;
        for (const std::string& piece : c.pieces) {
            s.board_sends_at(when, piece);
            raw += piece;
            when += 10;
        }
        s.types_at(when, "\x18");
        s.run();
        // Only the start is compared, because leaving may add a line end after an open line such
        // as "c\r\nd". The log is compared whole.
        EXPECT_EQ(c.shown, s.console.screen.substr(0, c.shown.size()));
        EXPECT_EQ(raw, dir.read("raw.log"));
    }
}

}  // namespace
