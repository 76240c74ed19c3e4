// quorvane.exe under wine as a script runs it (upload-only, standard input
// an empty pipe), and as a daily user meets it: Ctrl-R said on standard
// error, the console left on a fresh line, a COM port that goes away.

#include "quorvane_session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace std::chrono;
using bench::LineLoader;
using bench::SimBoard;
using wine::PortLink;
using wine::Quorvane;

namespace {

using ConnectionTest = QuorvaneSession;

TEST_F(ConnectionTest, UploadOnlyExitStatusTellsHowTheUploadEnded)
{
    const std::string file = wine::hex_file(3);
    dir.write("app.hex", file);
    dir.write("notes.txt", file);
    const std::string records = wine::hex_file(2);
    dir.write("gap.hex", records.substr(0, records.rfind(':')) + "\r\n" + records.substr(records.rfind(':')));
    struct Case {
        const char* what;
        std::vector<std::string> replies;  // the loader's; empty: a board that only listens
        std::vector<std::string> arguments;
        int status;
        std::string out;       // after the banner
        std::string err_tail;  // how standard error ends
    };
    // How an upload ends for each answer is played in-process
    // (terminal_core_test); here, the exit status each ending gives.
    const Case cases[] = {
        {"all accepted", {"."}, {"COM1", "app.hex", "--upload-only"}, 0, "....\r\n", ""},
        {"answered E", {".", "E"}, {"COM1", "app.hex", "-u", "--attach"}, 4, ".E\r\n", "1 linha respondida E: 2\r\n"},
        // A running program echoing the record's ":" rather than a loader.
        {"a running program", {":"}, {"COM1", "app.hex", "-u", "--attach"}, 3, ":\r\n",
         "quorvane: a placa respondeu \":\" em vez de \".\": o resto do arquivo n\xE3o foi enviado\r\n"},
        {"file missing", {"."}, {"COM1", "missing.hex", "-u", "--attach"}, 2, "",
         "missing.hex: arquivo ou pasta n\xE3o existe\r\n"},
        {"the device NUL", {"."}, {"COM1", "nul.hex", "-u", "--attach"}, 2, "", "nul.hex: n\xE3o \xE9 um arquivo em disco\r\n"},
        {"the device AUX", {"."}, {"COM1", "aux.hex", "-u", "--attach"}, 2, "", "aux.hex: n\xE3o \xE9 um arquivo em disco\r\n"},
        {"a FIFO", {"."}, {"COM1", "pipe.hex", "-u", "--attach"}, 2, "", "pipe.hex: n\xE3o \xE9 um arquivo em disco\r\n"},
        {"no .hex named", {"."}, {"COM1", "notes.txt", "-u", "--attach"}, 2, "", "nenhum arquivo .hex ou .ihx\r\n"},
        {"a blank line before the end record", {"."}, {"COM1", "gap.hex", "-u", "--attach"}, 2, "..\r\n",
         "a linha 3 n\xE3o \xE9 registro (n\xE3o come\xE7" "a com \":\"): o resto do arquivo n\xE3o foi enviado\r\n"},
    };
    ASSERT_EQ(0, mkfifo(dir.file("pipe.hex").c_str(), 0600));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        board.clear_received();
        board.run(c.replies.empty() ? nullptr : std::make_shared<LineLoader>(c.replies));
        wine::Launch launch{c.arguments};
        launch.console_is_terminal = false;
        Quorvane quorvane(dir, launch);
        EXPECT_EQ(c.status, quorvane.run().wait_exit(seconds(30))) << quorvane.run().err();
        const std::string out = quorvane.run().out();
        const std::string err = quorvane.run().err();
        // A file that can't be sent is found out before the port is opened;
        // a line that is not a record only when the upload reaches it.
        const bool before_port = c.status == 2 && c.out.empty();
        EXPECT_EQ(before_port ? "" : kBanner + c.out, out);
        if (before_port) {
            EXPECT_TRUE(quorvane.dtr_events().empty()) << "the port was opened";
        }
        EXPECT_EQ(c.err_tail, err.substr(err.size() - std::min(err.size(), c.err_tail.size()))) << err;
        if (c.status == 0) {
            EXPECT_EQ(file, board.received());
            EXPECT_EQ(2u, quorvane.dtr_events().size()) << "one reset pulse before the upload";
        }
    }
    wine::Launch no_port{{"COM300", "app.hex", "-u"}};
    no_port.console_is_terminal = false;
    Quorvane quorvane(dir, no_port);
    EXPECT_EQ(1, quorvane.run().wait_exit(seconds(30)));
}

// A port name in any case, and \\.\COMn, opens the port; a word that only
// looks like one ends the run before any port is opened (no reset of the
// board on COM1); without a console and without -u nothing could ever quit.
TEST_F(ConnectionTest, PortNamesAndTheKeyboardAreCheckedBeforeAnyPortIsOpened)
{
    dir.write("app.hex", wine::hex_file(1));
    board.run(std::make_shared<LineLoader>(std::vector<std::string>{"."}));
    struct Case {
        std::vector<std::string> arguments;
        bool console;
        int status;
        std::string err_tail;
        size_t dtr_changes;
    };
    const Case cases[] = {
        {{"Com1", "app.hex", "-u"}, false, 0, "", 2},
        {{"\\\\.\\cOm1", "app.hex", "-u"}, false, 0, "", 2},
        {{"COMX", "app.hex", "-u"}, false, 1,
         "\"COMX\" n\xE3o \xE9 porta COMn nem \\\\.\\COMn: nenhuma porta aberta\r\n", 0},
        {{"\\\\.\\foo"}, true, 1, "nenhuma porta aberta\r\n", 0},
        {{"COM1"}, false, 255, "a entrada tem de ser o teclado de um console (ou use -u)\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        wine::Launch launch{c.arguments};
        launch.console_is_terminal = c.console;
        Quorvane quorvane(dir, launch);
        EXPECT_EQ(c.status, quorvane.run().wait_exit(seconds(30))) << quorvane.run().err();
        const std::string err = quorvane.run().err();
        EXPECT_EQ(c.err_tail, err.substr(err.size() - std::min(err.size(), c.err_tail.size()))) << err;
        EXPECT_EQ(c.dtr_changes, quorvane.dtr_events().size());
    }
}

TEST_F(ConnectionTest, CtrlRIsSaidAndCtrlXLeavesTheCursorOnAFreshLine)
{
    Quorvane quorvane(dir, {{"--attach"}});
    ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout)) << quorvane.run().err();
    board.send("prompt> ");
    ASSERT_TRUE(quorvane.run().wait_out("prompt> ", wine::kStepTimeout));
    quorvane.run().type("\x12");
    ASSERT_TRUE(quorvane.run().wait_err("Placa reiniciada\r\n", wine::kStepTimeout)) << quorvane.run().err();
    board.send("ok\r\n$ ");
    ASSERT_TRUE(quorvane.run().wait_out("$ ", wine::kStepTimeout));
    quorvane.run().type("\x18");
    EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
    EXPECT_EQ(kBanner + "prompt> \r\nok\r\r\n$ \r\n", quorvane.run().out());
}

// With a command key, Ctrl-X and Ctrl-R are keys for the board; C-t b sends
// a break through SetCommBreak and ClearCommBreak, C-t q quits.
TEST_F(ConnectionTest, WithACommandKeyCtrlXIsTheBoardsAndTheKeySendsABreakAndQuits)
{
    Quorvane quorvane(dir, {{"--attach", "--command-key", "C-t"}});
    ASSERT_TRUE(quorvane.run().wait_console_raw(wine::kStartTimeout)) << quorvane.run().err();
    quorvane.run().type("\x18");
    ASSERT_TRUE(board.wait_for("\x18", wine::kStepTimeout));
    quorvane.run().type("\x14" "b");
    ASSERT_TRUE(quorvane.run().wait_err("quorvane: break enviado\r\n", wine::kStepTimeout)) << quorvane.run().err();
    std::vector<std::string> changes;
    for (const bench::ModemEvent& event : bench::read_modem_record(quorvane.modem_record_path())) {
        if (event.change.compare(0, 3, "BRK") == 0) {
            changes.push_back(event.change);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"BRKON", "BRKOFF"}), changes);
    quorvane.run().type("\x13" "a" "\x11");
    ASSERT_TRUE(board.wait_for("\x18\x13" "a" "\x11", wine::kStepTimeout)) << "Ctrl-S and Ctrl-Q are keys too";
    quorvane.run().type("\x14q");
    EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
    EXPECT_EQ("\x18\x13" "a" "\x11", board.received()) << "the command key and its letters stay on the host";
    EXPECT_EQ(0u, quorvane.run().out().rfind("Terminal COM1 9600baud\r\nC-t q para sair\r\nC-t u (Upload) Envia arquivo "
                                             "hex\r\nC-t r Reset (Pulsa DTR)\r\nC-t ? lista todos os comandos\r\n", 0))
        << quorvane.run().out();
}

TEST_F(ConnectionTest, APortThatGoesAwayIsSaidLookedForAndUsedAgainWhenBack)
{
    std::unique_ptr<SimBoard> first = std::make_unique<SimBoard>();
    std::unique_ptr<PortLink> com2 = std::make_unique<PortLink>(2, first->port_path());
    Quorvane quorvane(dir, {{"COM2", "--attach"}});
    ASSERT_TRUE(quorvane.run().wait_console_raw(wine::kStartTimeout)) << quorvane.run().err();
    quorvane.run().type("1");
    ASSERT_TRUE(first->wait_for("1", wine::kStepTimeout));

    first->hang_up();
    com2.reset();
    ASSERT_TRUE(quorvane.run().wait_err("quorvane: COM2 sumiu; procurando (Ctrl-X sai)\r\n", wine::kStepTimeout))
        << "wine's serial layer did not report the port gone: " << quorvane.run().err();
    quorvane.run().type("lost");
    std::this_thread::sleep_for(milliseconds(1200));

    SimBoard second;
    com2 = std::make_unique<PortLink>(2, second.port_path());
    ASSERT_TRUE(quorvane.run().wait_err("quorvane: COM2 voltou\r\n", wine::kStepTimeout)) << quorvane.run().err();
    second.send("again\r\n");
    EXPECT_TRUE(quorvane.run().wait_out("again", wine::kStepTimeout));
    quorvane.run().type("2");
    EXPECT_TRUE(second.wait_for("2", wine::kStepTimeout));
    quorvane.run().type("\x18");
    EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
    EXPECT_EQ(std::string::npos, second.received().find("lost"));
    for (const bench::ModemEvent& event : quorvane.dtr_events()) {
        EXPECT_FALSE(event.set) << "the board was reset on its return";
    }
}

}  // namespace
