// The added arguments of quorvane.exe under wine: help, version and the port
// list open nothing, a missing port is followed by the list, attaching
// leaves the board running, and what does not run as written is said once.

#include "settings/options.h"
#include "quorvane_session.h"

#include <gtest/gtest.h>

#include <termios.h>

using wine::Quorvane;

namespace {

// What the C runtime's text mode makes of a text on its way out.
std::string crlf(const std::string& text)
{
    // Each LF gains a CR: "a\nb" comes out as "a\r\nb".
    std::string out;
    for (char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

using OptionsTest = QuorvaneSession;

TEST_F(OptionsTest, HelpAndVersionOpenNothing)
{
    // 1200 baud is a marker set before the program runs: a start that set up the port would leave
    // 9600, or 115200 for the case with b=115200, and the speed read back would tell.
    termios line = board.line_settings();
    cfsetspeed(&line, B1200);
    board.set_line_settings(line);
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    // Help wins wherever it stands: after a port name or before a speed, the rest of the command
    // line is not acted on.
    const Case cases[] = {
        {{"/?"}, crlf(help_text(quorvane_program()) + "\n" + quorvane_help_in_english())},
        {{"COM1", "--help"}, crlf(help_text(quorvane_program()) + "\n" + quorvane_help_in_english())},
        {{"-h", "b=115200"}, crlf(help_text(quorvane_program()) + "\n" + quorvane_help_in_english())},
        {{"--version"}, "quorvane " + std::string(QUORVEL_TEST_VERSION) + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        Quorvane quorvane(dir, {c.arguments});
        EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStartTimeout));
        EXPECT_EQ(c.out, quorvane.run().out());
        EXPECT_EQ("", quorvane.run().err());
        EXPECT_TRUE(quorvane.dtr_events().empty());
        const termios after = board.line_settings();
        EXPECT_EQ(B1200, cfgetospeed(&after)) << "the port was set up";
    }
    // One board serves all the cases, so this covers every start above.
    EXPECT_EQ("", board.received());
}

// Only the ports present: every COM name of the tests' prefix has a device,
// but only those a test points somewhere lead to one (the rest are links
// to nothing, as an adapter pulled out). Wine gives no adapter names.
TEST_F(OptionsTest, ListNamesThePresentComPortsInCountingOrder)
{
    wine::PortLink com10(10, board.port_path());
    wine::PortLink com9(9, board.port_path());
    Quorvane quorvane(dir, {{"--list"}});
    EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStartTimeout));
    EXPECT_EQ("Portas COM:\r\n  COM1\r\n  COM9\r\n  COM10\r\n", quorvane.run().out());
    EXPECT_EQ("", quorvane.run().err());
    EXPECT_TRUE(quorvane.dtr_events().empty()) << "a port was opened";
}

TEST_F(OptionsTest, APortTheSystemDoesNotHaveIsFollowedByTheList)
{
    Quorvane quorvane(dir, {{"COM300"}});
    // Alone on its console, as after a double-click: it waits for a key.
    ASSERT_TRUE(quorvane.run().wait_err("  COM1\r\n", wine::kStartTimeout)) << quorvane.run().err();
    ASSERT_TRUE(quorvane.run().wait_console_raw(wine::kStepTimeout));
    quorvane.run().type("k");
    EXPECT_EQ(1, quorvane.run().wait_exit(wine::kStartTimeout));
    const std::string err = quorvane.run().err();
    EXPECT_EQ(0u, err.find("N\xE3o abriu a COM300\r\nPortas COM:\r\n  COM1\r\n")) << err.substr(0, 200);
    EXPECT_EQ("", quorvane.run().out());
}

TEST_F(OptionsTest, AttachGivesNoResetPulseAndCtrlRStillResets)
{
    Quorvane quorvane(dir, {{"--attach"}});
    ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout)) << quorvane.run().err();
    quorvane.run().type("a");
    ASSERT_TRUE(board.wait_for("a", wine::kStepTimeout));
    // The "a" at the board shows the session is up, so a pulse given at the start would be among
    // the events by now.
    EXPECT_TRUE(quorvane.dtr_events().empty());

    // Ctrl-R is 0x12; the board gets the byte as well as the pulse.
    quorvane.run().type("\x12");
    ASSERT_TRUE(board.wait_for("a\x12", wine::kStepTimeout));
    quorvane.run().type("\x18");
    ASSERT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
    const std::vector<bench::ModemEvent> dtr = quorvane.dtr_events();
    // Read after the exit: DTR set, then cleared, is the one pulse of Ctrl-R, and leaving adds
    // none.
    ASSERT_EQ(2u, dtr.size());
    EXPECT_TRUE(dtr[0].set);
    EXPECT_FALSE(dtr[1].set);
}

TEST_F(OptionsTest, ArgumentsThatDoNotRunAsWrittenAreNamed)
{
    Quorvane quorvane(dir, {{"b=230400", "115200", "APP.HEX"}});
    ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout)) << quorvane.run().err();
    quorvane.run().type("\x18");
    ASSERT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
    EXPECT_EQ("quorvane: \"115200\" ignorado: velocidade se escreve b=115200\r\n"
              "quorvane: \"APP.HEX\" ignorado: s\xF3 um nome terminado em .hex ou .ihx, em min\xFAsculas, \xE9 enviado\r\n"
              "quorvane: \"b=230400\": velocidade fora de 300 a 115200: usa 9600 baud\r\n",
              quorvane.run().err());
    const termios line = board.line_settings();
    EXPECT_EQ(B9600, cfgetospeed(&line));
}

}  // namespace
