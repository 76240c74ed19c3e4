// Session scripts: how a script's lines are read, and a script run by the
// terminal loop on a made-up port, console and clock, with each program's
// rules. Time is the test's: an expect's limit is met or missed to the
// millisecond.

#include "fake_terminal.h"
#include "settings/options.h"
#include "quorvel_rules.h"
#include "scripts/script_commands.h"
#include "scripts/script_run.h"
#include "terminal/line_steps.h"
#include "temp_dir.h"
#include "terminal/terminal_loop.h"
#include "../../windows/quorvane_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<ScriptStep> script(const std::string& text)
{
    std::vector<std::string> errors;
    std::vector<ScriptStep> steps = parse_script(text, "t.qvs", errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    return steps;
}

// A JUnit file's cases as "STATE name" lines, read back from the XML text.
std::string cases_of(const std::string& xml)
{
    std::string cases;
    for (size_t at = xml.find("<testcase "); at != std::string::npos; at = xml.find("<testcase ", at + 1)) {
        const size_t name = xml.find("name=\"", at) + 6;
        const size_t end = xml.find("</testcase>", at);
        const std::string body = xml.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t close = xml.find('>', at);
        const std::string state = xml[close - 1] == '/'                         ? "passed"
                                  : body.find("<failure") != std::string::npos ? "failed"
                                  : body.find("<error") != std::string::npos   ? "error"
                                                                                : "skipped";
        cases += state + " " + xml.substr(name, xml.find('"', name) - name) + "\n";
    }
    return cases;
}

TEST(ScriptLines, EachCommandIsReadWithItsTextTimeAndEscapes)
{
    struct Case {
        const char* line;
        const char* command;
        std::string text;
        int milliseconds;
        int status;
    };
    const Case cases[] = {
        {"expect ready", "expect", "ready", kDefaultExpectMilliseconds, 0},
        {"expect  logger: type lines  within 2.5", "expect", "logger: type lines", 2500, 0},
        {"expect \"two words within 3\"", "expect", "two words within 3", kDefaultExpectMilliseconds, 0},
        {"expect \" > \" within 0.01", "expect", " > ", 10, 0},
        {"expect within", "expect", "within", kDefaultExpectMilliseconds, 0},
        {"expect-re lines logged: \\d+\\r\\n within 1", "expect-re", "lines logged: \\d+\\r\\n", 1000, 0},
        {"send ping\\r\\n", "send", "ping\r\n", 0, 0},
        {"send \\x18\\x00\\xfF\\\\\\\"\\t", "send", std::string("\x18\0\xff\\\"\t", 6), 0, 0},
        {"send \"  spaced  \"\r", "send", "  spaced  ", 0, 0},
        {"sleep 250", "sleep", "", 250, 0},
        {"  reset", "reset", "", 0, 0},
        {"upload fw/app.hex", "upload", "fw/app.hex", 0, 0},
        {"say flashed, testing", "say", "flashed, testing", 0, 0},
        {"exit 255", "exit", "", 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<ScriptStep> steps;
        std::string why;
        ASSERT_TRUE(parse_script_line(c.line, script_place("t.qvs", 1), steps, why)) << why;
        ASSERT_EQ(1u, steps.size());
        EXPECT_STREQ(c.command, steps[0].command->word);
        EXPECT_EQ(c.text, steps[0].text);
        EXPECT_EQ(c.milliseconds, steps[0].milliseconds);
        EXPECT_EQ(c.status, steps[0].status);
    }
}

TEST(ScriptLines, ErrorsNameTheFileAndLineAndEveryOneIsFound)
{
    std::vector<std::string> errors;
    const std::vector<ScriptStep> steps = parse_script("# a test\n"
                                                       "\n"
                                                       "expect ok\n"
                                                       "expct ok\n"
                                                       "expect ok within soon\n"
                                                       "send \\q\n"
                                                       "send \\x4\n"
                                                       "send\n"
                                                       "sleep -5\n"
                                                       "exit 256\n"
                                                       "expect-re (unclosed\n"
                                                       "reset now\n"
                                                       "upload\n"
                                                       "break now\n",
                                                       "t.qvs", errors);
    EXPECT_EQ(1u, steps.size());
    const std::vector<std::string> expected = {
        "t.qvs:4: unknown command \"expct\"",
        "t.qvs:5: \"within\" wants seconds (5, 0.5), not \"soon\"",
        "t.qvs:6: unknown escape \\q",
        "t.qvs:7: \\x wants two hex digits",
        "t.qvs:8: send wants a text",
        "t.qvs:9: sleep wants milliseconds, not \"-5\"",
        "t.qvs:10: exit wants a status from 0 to 255, not \"256\"",
        "t.qvs:11: expect-re: not a regular expression: ",
        "t.qvs:12: reset takes nothing after it",
        "t.qvs:13: upload wants a file",
        "t.qvs:14: break takes nothing after it",
    };
    ASSERT_EQ(expected.size(), errors.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i], errors[i].substr(0, expected[i].size()));
    }
}

TEST(ScriptLines, CommandLineWordsAreStepsInTheirOrderWithFilesBetween)
{
    bench::TempDir dir;
    dir.write("middle.qvs", "send b\nexpect c\n");
    std::vector<std::string> errors;
    const std::vector<ScriptStep> steps = script_from_words({{ScriptWordKind::expect, "a", true},
                                                             {ScriptWordKind::file, dir.file("middle.qvs"), true},
                                                             {ScriptWordKind::send, "d\\r", true}},
                                                            errors);
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(4u, steps.size());
    EXPECT_EQ("a", steps[0].text);
    EXPECT_EQ("--expect \"a\"", steps[0].where.text());
    EXPECT_STREQ("send", steps[1].command->word);
    EXPECT_EQ(dir.file("middle.qvs") + ":2", steps[2].where.text());
    EXPECT_EQ("d\r", steps[3].text);

    script_from_words({{ScriptWordKind::file, dir.file("none.qvs"), true}, {ScriptWordKind::send, "", false}}, errors);
    EXPECT_EQ((std::vector<std::string>{dir.file("none.qvs") + ": can't read the script: No such file or directory", "--send needs a value"}),
              errors);
}

// A value is the next argument whatever it looks like: a rate, a HEX file
// or a port given as a value names no rate, file or port.
TEST(ScriptWords, TheArgumentAfterEachWordIsItsValueWhateverItLooksLike)
{
    for (const ::Program* program : {&quorvel_program(), &quorvane_program()}) {
        SCOPED_TRACE(program->name);
        const char* const argv[] = {"--send", "b=9600", "--expect", "app.hex", "--expect", "COM7",
                                    "--script", "-", "--send"};
        const Settings settings = read_arguments(*program, 9, argv);
        EXPECT_EQ(program->default_rate, settings.rate);
        EXPECT_EQ("", settings.upload_file);
        EXPECT_EQ(program->default_device, settings.device);
        EXPECT_TRUE(settings.warnings.empty()) << settings.warnings.front();
        const std::vector<std::pair<ScriptWordKind, std::string>> expected = {
            {ScriptWordKind::send, "b=9600"}, {ScriptWordKind::expect, "app.hex"}, {ScriptWordKind::expect, "COM7"},
            {ScriptWordKind::file, "-"},      {ScriptWordKind::send, ""}};
        ASSERT_EQ(expected.size(), settings.script.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].first, settings.script[i].kind) << i;
            EXPECT_EQ(expected[i].second, settings.script[i].value) << i;
            EXPECT_EQ(i + 1 < expected.size(), settings.script[i].has_value) << i;
        }
    }
}

enum class Program { kQuorvel, kQuorvane };

// A script run by one program's loop on the made-up world.
struct ScriptedTerminal {
    ScriptedTerminal(const std::string& text, Program program = Program::kQuorvel)
        : port(time),
          console(program == Program::kQuorvel),
          waiter(time, port, console),
          run(console, waiter, time, script(text), "quorvel"),
          session(port, run, time, run, program == Program::kQuorvel ? quorvel_rules() : quorvane_rules())
    {
        session.drive_by(run);
    }
    void board_sends_at(int64_t when, const std::string& bytes)
    {
        time.at(when, [this, bytes] { port.board_sends(bytes); });
    }
    // The loop, as main() runs it; the status the program exits with.
    int runs()
    {
        end = terminal_loop(session);
        session.leave_console(0);
        ended_at = time.now();
        return run.status();
    }

    fake::Timeline time;
    fake::Port port;
    fake::Console console;
    fake::Waiter waiter;
    ScriptRun run;
    TerminalSession session;
    LoopEnd end = LoopEnd::kLineGone;
    int64_t ended_at = -1;
};

TEST(ScriptRuns, AnExpectIsMetUpToItsLimitAndTimesOutExactlyAtIt)
{
    struct Case {
        int64_t sent_at;
        bool met;
    };
    for (const Case c : {Case{2499, true}, Case{2501, false}}) {
        SCOPED_TRACE(c.sent_at);
        ScriptedTerminal terminal("sleep 100\nexpect ready within 2.4\nsay up\n");
        terminal.board_sends_at(10, "booting\r\n");
        terminal.board_sends_at(c.sent_at, "ready\r\n");
        terminal.time.at(5000, [] {});  // the board's last word, so the clock can run past the limit
        const int status = terminal.runs();
        EXPECT_EQ(LoopEnd::kQuit, terminal.end);
        if (c.met) {
            EXPECT_EQ(0, status);
            EXPECT_EQ(c.sent_at, terminal.ended_at);
            EXPECT_NE(std::string::npos, terminal.console.messages.find("up\n"));
        } else {
            EXPECT_EQ(kScriptTimedOut, status);
            EXPECT_EQ(2500, terminal.ended_at);
            EXPECT_EQ("quorvel: t.qvs:2: \"ready\" not seen within 2.4 s; the board's last bytes: \"booting\\r\\n\"\n",
                      terminal.console.messages);
        }
        EXPECT_NE(std::string::npos, terminal.console.screen.find("booting\r\n")) << "the board's bytes are shown";
    }
}

TEST(ScriptRuns, WhatAnExpectMatchedIsTakenAndAnExpectWithNothingSentSaysSo)
{
    ScriptedTerminal twice("expect ok within 1\nexpect ok within 1\n");
    twice.board_sends_at(0, "ok\r\n");
    EXPECT_EQ(kScriptTimedOut, twice.runs());
    EXPECT_EQ(1000, twice.ended_at);
    EXPECT_NE(std::string::npos, twice.console.messages.find("t.qvs:2:")) << twice.console.messages;

    ScriptedTerminal silent("expect-re ^> within 0.5\n");
    EXPECT_EQ(kScriptTimedOut, silent.runs());
    EXPECT_EQ("quorvel: t.qvs:1: \"^>\" not seen within 0.5 s; the board sent nothing\n", silent.console.messages);
}

TEST(ScriptRuns, SentBytesReachTheBoardInTurnAndControlKeysDoNotAct)
{
    ScriptedTerminal terminal("expect \"> \"\n"
                              "send \\x18\\x12ping\\r\n"
                              "expect-re pong (\\d+)\\r\\n\n"
                              "send \\x18\n");
    terminal.port.board_reads = [&terminal](const std::string& bytes) {
        if (bytes.find('\r') != std::string::npos) {
            terminal.board_sends_at(terminal.time.now() + 30, "pong 42\r\n");
        }
    };
    terminal.board_sends_at(200, "> ");
    EXPECT_EQ(0, terminal.runs());
    EXPECT_EQ("\x18\x12ping\r\x18", terminal.port.received);
    EXPECT_TRUE(terminal.port.pulses.empty()) << "Ctrl-R sent by a script is a byte, not a reset";
    EXPECT_EQ(230, terminal.ended_at);
}

// The end (of the steps, or exit's) waits for the line to take what was
// sent, however much; a line that takes none of it for 10 s fails the run.
TEST(ScriptRuns, TheEndWaitsUntilTheLineHasTakenEverySendOrFailsWhenItTakesNone)
{
    const std::string big(3 * kLineQueueBytes, 'k');
    struct Case {
        const char* name;
        std::string script;
        int64_t takes_from;
        int status;
        int64_t ended_at;
        std::string received;
    };
    const Case cases[] = {
        {"read after 3 s", "send " + big + "\nsend end\\r\n", 3000, 0, 3000, big + "end\r"},
        {"exit's status after the send", "send ok\nexit 3\n", 1200, 3, 1200, "ok"},
        // and the loop's 50 ms for the line on leaving
        {"never read", "send stuck\n", INT64_MAX, kScriptTimedOut, kScriptSendsStuckMilliseconds + 50, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTerminal terminal(c.script);
        terminal.port.takes_from = c.takes_from;
        if (c.takes_from != INT64_MAX) {
            terminal.time.at(c.takes_from, [] {});  // the line's room comes then
        }
        EXPECT_EQ(c.status, terminal.runs());
        EXPECT_EQ(c.ended_at, terminal.ended_at);
        EXPECT_TRUE(c.received == terminal.port.received) << terminal.port.received.size() << " bytes";
    }
    ScriptedTerminal stuck("expect-not oops within 0.1\nsend stuck\n");
    bench::TempDir dir;
    stuck.run.report_to(dir.file("results.xml"), "t.qvs");
    stuck.port.takes_from = INT64_MAX;
    stuck.runs();
    EXPECT_EQ("quorvel: the line took none of the last 5 bytes sent within 10 s\n", stuck.console.messages);
    // No case of its own would leave the report all passed.
    const std::string xml = dir.read("results.xml");
    EXPECT_EQ("passed expect-not &quot;oops&quot;\nfailed send &quot;stuck&quot;\n", cases_of(xml)) << xml;
    EXPECT_NE(std::string::npos, xml.find("classname=\"t.qvs:2\"")) << xml;
}

TEST(ScriptRuns, AResetPulsesDtrLetsTheBoardStartAndForgetsWhatCameBefore)
{
    ScriptedTerminal terminal("reset\nexpect ready within 2\n");
    terminal.board_sends_at(100, "ready\r\n");  // while DTR holds the board: its earlier life
    terminal.time.at(3000, [] {});
    EXPECT_EQ(kScriptTimedOut, terminal.runs());
    EXPECT_EQ(std::vector<int64_t>{0}, terminal.port.pulses);
    EXPECT_EQ(500 + kBoardSettleMilliseconds + 2000, terminal.ended_at);
    EXPECT_NE(std::string::npos, terminal.console.screen.find("ready")) << "shown all the same";

    ScriptedTerminal restarts("reset\nexpect ready within 2\n");
    restarts.board_sends_at(700, "ready\r\n");  // after the pulse, while it settles
    EXPECT_EQ(0, restarts.runs());
    EXPECT_EQ(1000, restarts.ended_at);
}

TEST(ScriptRuns, UploadsEndTheScriptWithTheirStatusUnlessEveryLineIsTaken)
{
    bench::TempDir dir;
    dir.write("app.hex", ":0100000000FF\n:00000001FF\n");
    struct Case {
        const char* what;
        std::string file;
        char answer;
        int status;
    };
    const Case cases[] = {
        {"taken", dir.file("app.hex"), '.', 0},
        {"refused", dir.file("app.hex"), 'E', 4},
        {"missing", dir.file("none.hex"), '.', 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTerminal terminal("upload " + c.file + "\nexpect hello within 1\nsay after\n");
        terminal.port.board_reads = [&terminal, &c](const std::string& bytes) {
            if (bytes.find(":00000001FF") != std::string::npos) {
                terminal.port.board_sends(std::string(1, c.answer) + "hello\r\n");
            } else if (bytes.back() == '\n') {
                terminal.port.board_sends(std::string(1, c.answer));
            }
        };
        EXPECT_EQ(c.status, terminal.runs());
        EXPECT_EQ(c.status == 0, terminal.console.messages.find("after\n") != std::string::npos)
            << terminal.console.messages;
    }
}

TEST(ScriptRuns, ExitEndsWithItsStatusAndTheScriptsEndWithZeroOnEitherProgram)
{
    for (const Program program : {Program::kQuorvel, Program::kQuorvane}) {
        ScriptedTerminal exits("say one\nexit 9\nsay two\n", program);
        EXPECT_EQ(9, exits.runs());
        EXPECT_EQ("one\n", exits.console.messages);
        ScriptedTerminal empty("# nothing to do\n", program);
        EXPECT_EQ(0, empty.runs());
        EXPECT_EQ(0, empty.ended_at);
    }
}

TEST(ScriptRuns, ABreakIsSentAndSaidAndAPortWithoutOneEndsTheScript)
{
    for (const bool has_break : {true, false}) {
        SCOPED_TRACE(has_break);
        ScriptedTerminal terminal("sleep 40\nbreak\nsay after\n");
        terminal.port.has_break = has_break;
        EXPECT_EQ(has_break ? 0 : kScriptError, terminal.runs());
        EXPECT_EQ(std::vector<int64_t>{40}, terminal.port.breaks);
        EXPECT_EQ(has_break ? "quorvel: break sent\nafter\n"
                            : "quorvel: t.qvs:2: break failed: \"COM3\" can't send one\n",
                  terminal.console.messages);
    }
}

TEST(ScriptRuns, TheLineGoneMidScriptEndsTheLoopAsItWould)
{
    ScriptedTerminal terminal("expect never within 60\n");
    terminal.port.comes_back_ever = false;
    terminal.time.at(300, [&terminal] { terminal.port.goes_away(); });
    terminal.runs();
    EXPECT_EQ(LoopEnd::kLineGone, terminal.end);
    EXPECT_EQ(300, terminal.ended_at);
}

}  // namespace

// expect-not passes when its time runs out without the text and fails the
// moment it shows, and not after its time; a fail-on fails the run at whatever step the text shows,
// also split across two reads, and not before it was armed.
TEST(ScriptRuns, ExpectNotAndFailOnFailTheMomentTheirTextShows)
{
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::pair<int64_t, std::string>> sent;
        int status;
        int64_t ended_at;
        const char* message;
    };
    const Case cases[] = {
        {"expect-not passes at its limit", "expect-not PANIC within 1\n", {{100, "fine\r\n"}}, 0, 1000, ""},
        {"expect-not fails when the text shows", "expect-not PANIC within 1\n", {{300, "PA"}, {400, "NIC!\r\n"}},
         kScriptTimedOut, 400, "quorvel: t.qvs:1: \"PANIC\" shown; the board's last bytes: \"PANIC!\\r\\n\"\n"},
        {"expect-not looks at nothing before it", "expect hello\nexpect-not hello within 0.5\n",
         {{0, "hello\r\n"}}, 0, 500, ""},
        {"expect-not watches only its own time", "expect-not PANIC within 0.5\nsleep 1000\n", {{700, "PANIC\r\n"}},
         0, 1500, ""},
        {"fail-on during a later sleep", "fail-on assert\nexpect up\nsleep 1000\n",
         {{10, "up\r\n"}, {600, "ass"}, {610, "ert failed\r\n"}}, kScriptTimedOut, 610,
         "quorvel: t.qvs:1: \"assert\" shown; the board's last bytes: \"up\\r\\nassert failed\\r\\n\"\n"},
        {"fail-on not armed yet", "expect up\nfail-on up\nsleep 200\n", {{10, "up\r\n"}}, 0, 210, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTerminal terminal(c.script);
        for (const auto& [when, bytes] : c.sent) {
            terminal.board_sends_at(when, bytes);
        }
        terminal.time.at(5000, [] {});
        EXPECT_EQ(c.status, terminal.runs());
        EXPECT_EQ(c.ended_at, terminal.ended_at);
        EXPECT_EQ(c.message, terminal.console.messages);
    }
}

// The JUnit file holds every case with its state at each moment: the step
// under way an error while it runs, those not reached skipped, and a failed
// case's message and the board's last bytes.
TEST(ScriptRuns, TheJunitFileHoldsEachCaseAsTheRunGoesAndAtItsEnd)
{
    bench::TempDir dir;
    const std::string path = dir.file("results.xml");
    ScriptedTerminal terminal("fail-on PANIC\nexpect ready within 1\nsend go\\r\nexpect done within 2\n"
                              "expect-not oops within 0.5\nsay never\n");
    terminal.run.report_to(path, "t.qvs");
    terminal.board_sends_at(100, "ready\r\n");
    std::string during;
    terminal.time.at(1200, [&] { during = dir.read("results.xml"); });
    terminal.board_sends_at(1300, "<&> \x01\xff PANIC\r\n");
    terminal.time.at(5000, [] {});
    EXPECT_EQ(kScriptTimedOut, terminal.runs());
    EXPECT_EQ("error fail-on &quot;PANIC&quot;\npassed expect &quot;ready&quot;\n"
              "error expect &quot;done&quot;\nskipped expect-not &quot;oops&quot;\n",
              cases_of(during))
        << during;
    const std::string xml = dir.read("results.xml");
    EXPECT_EQ("failed fail-on &quot;PANIC&quot;\npassed expect &quot;ready&quot;\n"
              "failed expect &quot;done&quot;\nskipped expect-not &quot;oops&quot;\n",
              cases_of(xml))
        << xml;
    EXPECT_NE(std::string::npos, xml.find("tests=\"4\" failures=\"2\" errors=\"0\" skipped=\"1\" time=\"1.300\""))
        << xml;
    EXPECT_NE(std::string::npos, xml.find("classname=\"t.qvs:4\" time=\"1.200\""));
    // Bytes XML can't hold are escaped, and markup is not markup.
    EXPECT_NE(std::string::npos, xml.find("the board&apos;s last bytes: &quot;ready\\r\\n&lt;&amp;&gt; \\x01\\xFF PANIC"))
        << xml;
    EXPECT_EQ(std::string::npos, xml.find('\x01'));
}
