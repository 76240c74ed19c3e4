// quorvane.exe under wine with a config file: a profile's port, rate, line
// and flow as the port has them after the open, the dated log, the errors
// with their lines; and --port with a device path.

#include "quorvane_session.h"

#include <gtest/gtest.h>

#include <ctime>
#include <termios.h>

using wine::Quorvane;

namespace {

using ProfilesUnderWine = QuorvaneSession;

std::string this_year()
{
    const std::time_t now = std::time(nullptr);
    char year[8];
    std::strftime(year, sizeof year, "%Y", std::localtime(&now));
    return year;
}

TEST_F(ProfilesUnderWine, ABareWordRunsTheProfile)
{
    dir.write("config", "[default]\r\nbaud = 115200\r\n\r\n[pi]   # the desk's board\r\nport = COM1\r\nbaud = 921600\r\n"
                        "line = 8N2\r\nflow = rtscts\r\nattach = yes\r\nlog = pi-%Y.log\r\n");
    Quorvane quorvane(dir, {{"--config", "config", "pi"}});
    ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout)) << quorvane.run().err();
    board.send("hello");
    ASSERT_TRUE(quorvane.run().wait_out("hello", wine::kStepTimeout)) << quorvane.run().out();
    const termios line = board.line_settings();
    EXPECT_EQ(speed_t(B921600), cfgetospeed(&line));
    EXPECT_EQ(unsigned(CSTOPB | CRTSCTS), line.c_cflag & (CSTOPB | CRTSCTS));
    quit(quorvane);
    EXPECT_EQ(0u, quorvane.run().out().find("Terminal COM1 921600baud\r\n")) << quorvane.run().out();
    EXPECT_NE(std::string::npos, quorvane.run().out().find("Linha 8N2, fluxo rtscts\r\n")) << quorvane.run().out();
    EXPECT_TRUE(quorvane.dtr_events().empty()) << "attach: no reset pulse";
    EXPECT_EQ("hello", dir.read("pi-" + this_year() + ".log"));
}

TEST_F(ProfilesUnderWine, AnErrorInTheFileEndsTheRunBeforeThePortIsOpened)
{
    dir.write("config", "[pi]\nbaud = 921600\nparity = even\n");
    Quorvane quorvane(dir, {{"--config", "config", "pi"}});
    EXPECT_EQ(1, quorvane.run().wait_exit(wine::kStartTimeout));
    EXPECT_EQ("quorvane: config:3: unknown key \"parity\"\r\n", quorvane.run().err());
    EXPECT_EQ("", quorvane.run().out());
    EXPECT_TRUE(quorvane.dtr_events().empty());
}

// A word that names no profile, with a config file there to name it, opens
// nothing: no port, no reset (config.txt in config's place is played
// in-process). Notepad's UTF-8 mark is read past; its UTF-16 is refused in
// one line.
TEST_F(ProfilesUnderWine, AMistypedProfileOrANotepadFileOpensNothingAndSaysWhy)
{
    const std::string profiles = "[default]\r\nbaud = 57600\r\n[pi]\r\nattach = yes\r\n";
    dir.write("config", profiles);
    std::string wide = "\xFF\xFE";
    for (char c : profiles) {
        wide += c;
        wide += '\0';
    }
    dir.write("wide", wide);
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {{"--config", "config", "pii"},
         "quorvane: \"pii\" n\xE3o \xE9 perfil de config (perfis: pi): nada foi aberto\r\n"},
        {{"--config", "wide", "pi"},
         "quorvane: o arquivo de configura\xE7\xE3o \"wide\" est\xE1 em UTF-16 (\"Unicode\" do Bloco de Notas): "
         "salve-o como UTF-8 ou ANSI\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        Quorvane quorvane(dir, {c.arguments});
        EXPECT_EQ(1, quorvane.run().wait_exit(wine::kStartTimeout));
        EXPECT_EQ(c.err, quorvane.run().err());
        EXPECT_EQ("", quorvane.run().out());
        EXPECT_TRUE(quorvane.dtr_events().empty());
    }
    dir.write("marked", "\xEF\xBB\xBF" + profiles);
    Quorvane quorvane(dir, {{"--config", "marked", "pi"}});
    ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout)) << quorvane.run().err();
    quit(quorvane);
    EXPECT_EQ(0u, quorvane.run().out().find("Terminal COM1 57600baud\r\n")) << quorvane.run().out();
    EXPECT_EQ("", quorvane.run().err());
}

// The device path is opened as written; a pattern finds the port. (One run
// per board: under wine, a second run that asks for parity on the same pty
// is refused its settings, SetCommState failing.)
void run_on_port(bench::TempDir& dir, const char* port, const std::string& opened)
{
    Quorvane quorvane(dir, {{"-p", port, "-a", "--line", "7E1"}});
    ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout)) << quorvane.run().err();
    quorvane.run().type("\x18");
    EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
    // A pty is always 8N1, and the port says so.
    EXPECT_EQ("quorvane: a porta " + opened + " fica em 8N1, n\xE3o 7E1\r\n", quorvane.run().err());
    EXPECT_EQ("Terminal " + opened + " 9600baud\r\nCtrl-X para sair\r\nCtrl-U (Upload) Envia arquivo hex\r\nCtrl-R Reset (Pulsa DTR)\r\n"
                       "Linha 8N1, fluxo none\r\n",
              quorvane.run().out());
}

TEST_F(ProfilesUnderWine, APortByDevicePath)
{
    run_on_port(dir, "\\\\.\\COM1", "\\\\.\\COM1");
}

TEST_F(ProfilesUnderWine, APortByPattern) { run_on_port(dir, "com?", "COM1"); }

// A device path that leads nowhere is reported as a missing COM name is.
TEST_F(ProfilesUnderWine, AMissingDevicePathIsFollowedByTheList)
{
    dir.write("x.hex", ":00000001FF\r\n");
    Quorvane quorvane(dir, {{"-p", "\\\\.\\COM300", "-u", "x.hex"}, false, QUORVANE_EXE, false, false});
    EXPECT_EQ(1, quorvane.run().wait_exit(wine::kStartTimeout));
    EXPECT_EQ(0u, quorvane.run().err().find("N\xE3o abriu a \\\\.\\COM300\r\nPortas COM:\r\n  COM1\r\n"))
        << quorvane.run().err().substr(0, 200);
}

}  // namespace
