// Profiles: the config file, how it stacks under the command line, its
// errors, and the new arguments' errors; read in-process with Linux's names
// (short names under /dev, globs).

#include "terminal/line_ends.h"
#include "names.h"
#include "settings/input_file.h"
#include "settings/profiles.h"
#include "temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

Settings read(const std::string& config, const std::vector<const char*>& arguments,
              const Program& program = quorvel_program(), const std::string& home = "")
{
    const PlatformNames names{config, full_port_name, first_match, home};
    return read_settings(program, static_cast<int>(arguments.size()), arguments.data(), names);
}

// Two tests share this text: one checks how its keys stack, the other expects it listed key by
// key, so a change here has to be made in both. [pi] sets neither attach nor log, so for it those
// come from [default], while [nano] sets attach itself to turn it off.
const char kConfig[] = R"(# boards on this desk
[default]
baud = 115200
attach = yes
log = session.log

[pi]                      # the Raspberry Pi's console
port = /dev/serial/by-id/usb-FTDI_pi-if00
baud = 921600
line = 8E1
flow = none
files = off
quiet = yes
timestamps = on

[nano]
attach = no
port = ttyUSB3
)";

struct Case {
    std::vector<const char*> arguments;
    std::string device;
    int baud;        // --baud in force; 0: the b= table
    // It is -1 when the command line has no b= at all.
    int rate;        // b= as asked
    bool attach;
    bool quiet;
    std::string framing;  // "" when not given
    size_t warnings;
};

// [default] under the profile under the command line, each key by itself.
TEST(Profiles, CommandLineOverProfileOverDefault)
{
    bench::TempDir dir;
    const std::string config = dir.write("config", kConfig);
    const std::string pi = "/dev/serial/by-id/usb-FTDI_pi-if00";
    const Case cases[] = {
        {{}, "/dev/ttyUSB0", 115200, -1, true, false, "", 0},
        {{"pi"}, pi, 921600, -1, true, true, "8E1", 0},
        {{"pi", "-b", "57600"}, pi, 57600, -1, true, true, "8E1", 0},
        {{"-b", "57600", "pi"}, pi, 57600, -1, true, true, "8E1", 0},
        // b= on the command line beats the profile's baud: the table's rate runs.
        {{"pi", "b=9600"}, pi, 0, 9600, true, true, "8E1", 0},
        {{"pi", "--line", "7O2"}, pi, 921600, -1, true, true, "7O2", 0},
        {{"pi", "/dev/ttyACM0"}, "/dev/ttyACM0", 921600, -1, true, true, "8E1", 0},
        {{"pi", "-p", "ttyACM1"}, "/dev/ttyACM1", 921600, -1, true, true, "8E1", 0},
        // A profile may turn off what [default] turns on; a short name is under /dev.
        {{"nano"}, "/dev/ttyUSB3", 115200, -1, false, false, "", 0},
        {{"nano", "pi"}, pi, 921600, -1, true, true, "8E1", 0},
        // "default" is not a profile and keeps its old meaning and warning,
        // as a file name does; a value after -p is a port, not a profile.
        {{"default"}, "/dev/ttyUSB0", 115200, -1, true, false, "", 1},
        {{"pizza.txt"}, "/dev/ttyUSB0", 115200, -1, true, false, "", 1},
        {{"-p", "pi"}, "/dev/pi", 115200, -1, true, false, "", 0},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* argument : c.arguments) {
            shown += std::string(" ") + argument;
        }
        SCOPED_TRACE(shown);
        const Settings settings = read(config, c.arguments);
        EXPECT_EQ(Action::terminal, settings.action) << (settings.errors.empty() ? "" : settings.errors[0]);
        EXPECT_EQ(c.device, settings.device);
        EXPECT_EQ(c.baud, settings.port.baud);
        EXPECT_EQ(c.rate, settings.rate);
        EXPECT_EQ(c.attach, settings.has(Flag::attach));
        EXPECT_EQ(c.quiet, settings.port.quiet);
        EXPECT_EQ(c.framing, settings.port.framing_given ? framing_name(settings.port.data_bits, settings.port.parity,
                                                                        settings.port.stop_bits)
                                                         : "");
        EXPECT_EQ(c.warnings, settings.warnings.size());
        EXPECT_EQ("session.log", settings.log_file);
    }
    const Settings pi_settings = read(config, {"pi"});
    EXPECT_EQ(FileScope::off, pi_settings.files);
    EXPECT_EQ(1u, pi_settings.views.count(ViewName::timestamps));
    EXPECT_EQ(Flow::none, pi_settings.port.flow);
}

// Without a config file, and with one that sets nothing, every old command
// line reads as it always did (one with a word that could only name a
// profile is refused where a config file is there: below).
TEST(Profiles, NoConfigFileChangesNothing)
{
    bench::TempDir dir;
    const std::string empty = dir.write("config", "# nothing yet\n[default]\n");
    const std::vector<std::vector<const char*>> lines = {
        {}, {"b=230400"}, {"/dev/ttyACM0", "b=57600x", "app.hex"}, {"notes", "app.hex", "pi"}, {"-a", "log=x.log"},
    };
    for (const Program* program : {&quorvel_program(), &quorvane_program()}) {
        for (const auto& line : lines) {
            const Settings old = read_arguments(*program, static_cast<int>(line.size()), line.data());
            const bool names_profiles = line.size() == 3 && line[0] == std::string("notes");
            for (const std::string& config : names_profiles ? std::vector<std::string>{dir.file("missing")}
                                                            : std::vector<std::string>{dir.file("missing"), empty}) {
                const Settings now = read(config, line, *program);
                EXPECT_EQ(old.device, now.device);
                EXPECT_EQ(old.rate, now.rate);
                EXPECT_EQ(old.upload_file, now.upload_file);
                EXPECT_EQ(old.warnings, now.warnings);
                EXPECT_EQ(old.action, now.action);
                EXPECT_EQ(0, now.port.baud);
                EXPECT_FALSE(now.port.framing_given);
                EXPECT_EQ(Flow::as_found, now.port.flow);
            }
        }
    }
}

// Every error of the file, each with its line, whichever profile is used,
// and nothing opened: the run is an error.
TEST(Profiles, EveryErrorIsNamedWithItsFileAndLine)
{
    bench::TempDir dir;
    const std::string config = dir.write("config", "baud = 9600\n"      // 1: before any section
                                                   "[default]\n"        // 2
                                                   "bauds = 9600\n"     // 3: unknown key
                                                   "[pi]\n"             // 4
                                                   "baud = fast\n"      // 5: not a rate
                                                   "line = 8X1\n"       // 6
                                                   "attach = maybe\n"   // 7
                                                   "help = yes\n"       // 8: not for a config file
                                                   "just words\n"       // 9
                                                   "flow = rtscts\n"    // 10: fine
                                                   "flow = none\n"      // 11: again
                                                   "[pi]\n"             // 12: again
                                                   "[no good]\n"        // 13
                                                   "[other]\n"          // 14
                                                   "port =\n"           // 15: empty
                                                   "addr-pattern = a**\n");
    const Settings settings = read(config, {"pi"});
    EXPECT_EQ(Action::error, settings.action);
    const std::string at = "quorvel: " + config + ":";
    const std::vector<std::string> expected = {
        at + "1: \"baud = 9600\" comes before any [section]",
        at + "9: \"just words\" is not key = value",
        at + "11: flow set again in [pi] (first at line 10)",
        at + "12: [pi] again (first at line 4)",
        at + "13: \"[no good]\" is not a section: [name], the name of letters, digits, '_', '-' and '.'",
        at + "3: unknown key \"bauds\"",
        at + "5: \"fast\" is not a rate: a whole number of baud",
        at + "6: \"8X1\" is not a line setting: data bits 5-8, parity N, E or O, stop bits 1 or 2 (8N1)",
        at + "7: attach is yes or no, not \"maybe\"",
        at + "8: unknown key \"help\"",
        at + "15: no port named",
        at + "16: \"a**\" is not a regular expression: a repeat of a repeat at 3",
    };
    EXPECT_EQ(expected, settings.errors);
    // --help still answers; a run without the profile still sees the errors.
    EXPECT_EQ(Action::help, read(config, {"--help"}).action);
    EXPECT_EQ(Action::error, read(config, {}).action);
}

// The session's keys are profile keys too: a profile can make the command
// key, echo and the line-end maps the default; the command line still wins,
// and a value that means nothing is an error with its line.
TEST(Profiles, TheSessionsKeysAreProfileKeys)
{
    bench::TempDir dir;
    const std::string config = dir.write("config", "[default]\n"
                                                   "[shell]\n"
                                                   "command-key = C-t\n"
                                                   "echo = yes\n"
                                                   "enter = cr\n"
                                                   "map = icrcrnl\n");
    const Settings shell = read(config, {"shell"});
    EXPECT_EQ(Action::terminal, shell.action) << (shell.errors.empty() ? "" : shell.errors[0]);
    EXPECT_EQ(0x14, shell.command_key);
    EXPECT_TRUE(shell.has(Flag::echo));
    EXPECT_EQ(kEnterSendsCr | kShowLoneCrAsCrLf, shell.line_ends);

    const Settings overridden = read(config, {"shell", "--command-key", "C-a", "--enter", "crlf"});
    EXPECT_EQ(0x01, overridden.command_key);
    EXPECT_EQ(kEnterSendsCrLf | kShowLoneCrAsCrLf, overridden.line_ends);

    const std::string wrong = dir.write("wrong", "[bad]\n"
                                                 "command-key = t\n"  // 2
                                                 "enter = return\n"   // 3
                                                 "map = ocrnl\n");    // 4
    const Settings bad = read(wrong, {"bad"});
    const std::string at = "quorvel: " + wrong + ":";
    const std::vector<std::string> expected = {
        at + "2: \"t\" is not a control key (C-a ... C-z)",
        at + "3: \"return\" is not cr, lf or crlf",
        at + "4: \"ocrnl\" is not icrcrnl, inlcrnl or both (comma between)",
    };
    EXPECT_EQ(expected, bad.errors);
}

TEST(Profiles, AConfigFileNamedButUnreadableIsAnErrorAMissingUsualOneIsNot)
{
    bench::TempDir dir;
    // The folder nowhere is never made, so opening the file fails with ENOENT, whose text ends the
    // expected message.
    const std::string missing = dir.file("nowhere/config");
    // The vector holds bare pointers into the strings, so a path built for it has to be a named
    // string that outlives the call.
    const std::vector<const char*> arguments = {"--config", missing.c_str()};
    const Settings named = read("", arguments);
    EXPECT_EQ(Action::error, named.action);
    EXPECT_EQ(std::vector<std::string>{"quorvel: can't read the config file \"" + missing +
                                       "\": No such file or directory"},
              named.errors);
    EXPECT_EQ(Action::terminal, read(missing, {}).action);
    // [bench] exists only in this file, so the rate of 1000000 shows that --config was followed
    // and that the profile was looked up in the file it names, not in the usual one.
    const std::string elsewhere = dir.write("mine", "[bench]\nbaud = 1000000\n");
    const std::vector<const char*> chosen = {"--config", elsewhere.c_str(), "bench"};
    EXPECT_EQ(1000000, read(missing, chosen).port.baud);
}

// Only a regular file is read, and never more than the limit: a FIFO with
// no writer, or a device, in the config file's place is passed over with a
// note (never waited on, never read without end); a directory, a file too
// large and an empty --config are errors.
TEST(Profiles, AConfigFileIsReadOnlyWhenARegularFileOfBoundedSize)
{
    bench::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string large = dir.write("large", "[default]\n" + std::string(kMostInputBytes, '#'));
    const std::string folder = dir.file("folder");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    const std::string not_read = "\" is not a regular file (a FIFO or a device): not read";
    struct Case {
        std::string usual;
        std::vector<std::string> arguments;
        std::string warning;  // "" for none
        std::string error;    // "" for none
    };
    const Case cases[] = {
        {fifo, {}, "quorvel: the config file \"" + fifo + not_read, ""},
        {"", {"--config", fifo}, "quorvel: the config file \"" + fifo + not_read, ""},
        {"/dev/zero", {"--version"}, "quorvel: the config file \"/dev/zero" + not_read, ""},
        {"", {"--config", folder}, "", "quorvel: can't read the config file \"" + folder + "\": a directory"},
        {folder, {}, "", "quorvel: can't read the config file \"" + folder + "\": a directory"},
        {"", {"--config", large}, "", "quorvel: can't read the config file \"" + large + "\": larger than 4 MiB"},
        {"", {"--config", ""}, "", "quorvel: --config wants a file name, not \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usual + " " + (c.arguments.empty() ? "" : c.arguments.back()));
        std::vector<const char*> arguments;
        for (const std::string& argument : c.arguments) {
            arguments.push_back(argument.c_str());
        }
        const Settings settings = read(c.usual, arguments);
        EXPECT_EQ(c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error}, settings.errors);
        EXPECT_EQ(c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning},
                  settings.warnings);
    }
}

// A word that can only have meant a profile (no dot, no number) while a
// config file is there is an error, so that the port the profile does not
// name is never opened and reset; so is one beside Notepad's config.txt
// where config should be. A number or a file name stays a warning.
TEST(Profiles, AWordThatNamesNoProfileOpensNothing)
{
    bench::TempDir dir;
    const char both[] = "[default]\nbaud = 115200\n[pi]\nattach = yes\n[nano]\nattach = no\n";
    const std::string config = dir.write("config", both);
    const std::string missing = dir.file("absent/config");
    mkdir(dir.file("absent").c_str(), 0700);
    dir.write("absent/config.txt", both);
    struct WordCase {
        const Program* program;
        std::string config;
        std::vector<const char*> arguments;
        std::vector<std::string> errors;
    };
    const WordCase cases[] = {
        {&quorvel_program(), config, {"pizza", "b=115200"},
         {"quorvel: \"pizza\" names no profile in " + config + " (its profiles: pi, nano): nothing opened"}},
        {&quorvane_program(), config, {"COM3", "pizza"},
         {"quorvane: \"pizza\" n\xE3o \xE9 perfil de " + config + " (perfis: pi, nano): nada foi aberto"}},
        {&quorvane_program(), missing, {"pi"},
         {"quorvane: \"pi\" n\xE3o \xE9 perfil: n\xE3o h\xE1 " + missing + ", s\xF3 " + missing +
          ".txt (o Bloco de Notas p\xF4s .txt): renomeie-o; nada foi aberto"}},
        {&quorvel_program(), missing, {"pi"},
         {"quorvel: \"pi\" names no profile: there is no " + missing + ", only " + missing +
          ".txt (Notepad added .txt): rename it; nothing opened"}},
        // Still only warned about, as without profiles.
        {&quorvane_program(), config, {"115200", "APP.HEX", "default"}, {}},
        {&quorvel_program(), dir.file("none"), {"pizza"}, {}},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const Settings settings = read(c.config, c.arguments, *c.program);
        EXPECT_EQ(c.errors, settings.errors);
        EXPECT_EQ(c.errors.empty() ? Action::terminal : Action::error, settings.action);
    }
}

// Notepad's UTF-8 puts a mark in front, which is read past; its "Unicode"
// is UTF-16, refused in one line rather than an error for every NUL.
TEST(Profiles, AConfigFileFromNotepadIsReadOrRefusedInOneLine)
{
    bench::TempDir dir;
    const std::string marked = dir.write("marked", "\xEF\xBB\xBF[default]\r\nbaud = 57600\r\n[pi]\r\nattach = yes\r\n");
    const Settings settings = read(marked, {"pi"}, quorvane_program());
    EXPECT_EQ(std::vector<std::string>{}, settings.errors);
    EXPECT_EQ(57600, settings.port.baud);
    EXPECT_TRUE(settings.has(Flag::attach));
    std::string wide = "\xFF\xFE";
    for (char c : std::string("[default]\r\nbaud = 57600\r\n")) {
        wide += c;
        wide += '\0';
    }
    for (const std::string& utf16 : {wide, wide.substr(2)}) {
        const std::string path = dir.write("wide", utf16);
        EXPECT_EQ(std::vector<std::string>{"quorvane: o arquivo de configura\xE7\xE3o \"" + path +
                                           "\" est\xE1 em UTF-16 (\"Unicode\" do Bloco de Notas): "
                                           "salve-o como UTF-8 ou ANSI"},
                  read(path, {}, quorvane_program()).errors);
    }
}

// A bad line is shown cut short with its control bytes escaped: a NUL
// would end the message, a long line fill the screen.
TEST(Profiles, ABadLineOrValueIsShownShortAndEscaped)
{
    bench::TempDir dir;
    const std::string config =
        dir.write("config", "[default]\n" + std::string(1000, 'x') + "\nlog = a" + std::string(1, '\0') + "b\n" +
                                "port = " + std::string(5000, 'p') + "\n");
    const std::string at = "quorvel: " + config + ":";
    const std::vector<std::string> expected = {
        at + "2: \"" + std::string(80, 'x') + "...\" is not key = value",
        at + "3: log = \"a\\x00b\": a control byte in it",
        at + "4: port = \"" + std::string(80, 'p') + "...\": longer than 4096 bytes",
    };
    EXPECT_EQ(expected, read(config, {}).errors);
}

// The first match in sorted order is opened; none is an error that names the pattern.
TEST(Profiles, APortGlobOpensTheFirstMatchAndNoneIsAnError)
{
    bench::TempDir dir;
    mkdir(dir.file("by-id").c_str(), 0755);
    // B is made before A, so taking matches in the order they were made would fail the test.
    // Arduino sorts ahead of both but does not fit usb-FTDI_*, so it must not be picked.
    for (const char* name : {"usb-FTDI_B-if00", "usb-FTDI_A-if00", "usb-Arduino-if00"}) {
        // Each link leads to something that exists, yet the device expected below is the link's
        // own path and not /dev/null.
        ASSERT_EQ(0, symlink("/dev/null", dir.file(std::string("by-id/") + name).c_str()));
    }
    const std::string config =
        dir.write("config", "[ftdi]\nport = " + dir.file("by-id/usb-FTDI_*") + "\n[cp]\nport = " +
                                dir.file("by-id/usb-Silicon_Labs_*") + "\n");
    EXPECT_EQ(dir.file("by-id/usb-FTDI_A-if00"), read(config, {"ftdi"}).device);
    // Nothing here begins with usb-Silicon_Labs_, and the run must then end as an error and not
    // fall back to another port.
    const Settings none = read(config, {"cp"});
    EXPECT_EQ(Action::error, none.action);
    EXPECT_EQ(std::vector<std::string>{"quorvel: no device matches \"" + dir.file("by-id/usb-Silicon_Labs_*") + "\""},
              none.errors);
}

// A short name is a device's before it is a pattern: a file of the working
// folder that the pattern would match is never opened; an adapter's name
// is looked for among /dev/serial/by-id/'s too.
TEST(Profiles, APortPatternOfAShortNameIsMatchedUnderDevNotInTheWorkingFolder)
{
    bench::TempDir dir;
    dir.write("ttyfake", "");
    char* here = getcwd(nullptr, 0);
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    const Settings found = read("", {"-p", "ttyf*"});
    ASSERT_EQ(0, chdir(here));
    std::free(here);
    EXPECT_EQ(std::vector<std::string>{"quorvel: no device matches \"/dev/ttyf*\""}, found.errors);

    mkdir(dir.file("dev").c_str(), 0755);
    mkdir(dir.file("by-id").c_str(), 0755);
    dir.write("dev/ttyUSB0", "");
    dir.write("by-id/usb-FTDI_FT232R-if00-port0", "");
    const std::string devices = dir.file("dev/"), by_id = dir.file("by-id/");
    struct Case {
        std::string pattern;
        std::string match;  // "" for none
    };
    for (const Case& c : {Case{devices + "ttyUSB*", devices + "ttyUSB0"},
                          Case{devices + "usb-FTDI_*", by_id + "usb-FTDI_FT232R-if00-port0"},
                          Case{devices + "usb-Silicon_*", ""}, Case{dir.file("by-id/usb-F*"), by_id + "usb-FTDI_FT232R-if00-port0"},
                          Case{devices + "../by-id/usb-Arduino*", ""}}) {
        SCOPED_TRACE(c.pattern);
        std::string path;
        EXPECT_EQ(!c.match.empty(), first_match_in(c.pattern, devices, by_id, path));
        EXPECT_EQ(c.match, c.match.empty() ? "" : path);
    }
}

// `~` in a profile's paths is the home folder, as in every config file; the
// shell does it on the command line.
TEST(Profiles, TildeInAProfilesLogFilesAndPortIsTheHomeFolder)
{
    bench::TempDir dir;
    const std::string config = dir.write("config", "[pi]\nlog = ~/logs/pi.log\nfiles = ~/share\nport = ~/sim/pty\n"
                                                    "[kept]\nlog = ~someone/pi.log\nfiles = a~/b\nport = /dev/ttyUSB0\n");
    const Settings pi = read(config, {"pi"}, quorvel_program(), "/home/fw");
    EXPECT_EQ("/home/fw/logs/pi.log", pi.log_file);
    EXPECT_EQ("/home/fw/share", pi.files_dir);
    EXPECT_EQ("/home/fw/sim/pty", pi.device);
    const Settings kept = read(config, {"kept"}, quorvel_program(), "/home/fw");
    EXPECT_EQ("~someone/pi.log", kept.log_file);
    EXPECT_EQ("a~/b", kept.files_dir);
    EXPECT_EQ("~/logs/pi.log", read(config, {"pi"}, quorvel_program(), "").log_file) << "no home: as written";
    EXPECT_EQ("/home/fw", with_home("~", "/home/fw"));
}

TEST(Profiles, ListingNamesEachSectionWithItsKeys)
{
    bench::TempDir dir;
    const std::string config = dir.write("config", kConfig);
    const Settings settings = read(config, {"--profiles"});
    EXPECT_EQ(Action::profiles, settings.action);
    // Each section shows only what it sets itself, in the file's order and as written: nano's port
    // stays ttyUSB3 without /dev, and the baud it would take from [default] is not shown. The
    // remark after [pi] is gone.
    EXPECT_EQ("Profiles in " + config + ":\n"
              "  default  baud=115200 attach=yes log=session.log\n"
              "  pi  port=/dev/serial/by-id/usb-FTDI_pi-if00 baud=921600 line=8E1 flow=none files=off quiet=yes "
              "timestamps=on\n"
              "  nano  attach=no port=ttyUSB3\n",
              settings.profiles_text);
}

TEST(NewArguments, WrongValuesAreErrorsNamingTheArgument)
{
    struct Bad {
        std::vector<const char*> arguments;
        std::string error;
    };
    const Bad cases[] = {
        {{"-b", "abc"}, "quorvel: -b \"abc\" is not a rate: a whole number of baud"},
        {{"--baud", "0"}, "quorvel: --baud \"0\" is not a rate: a whole number of baud"},
        {{"--baud", "99999999999"}, "quorvel: --baud \"99999999999\" is not a rate: a whole number of baud"},
        {{"--line", "4N1"}, "quorvel: --line \"4N1\" is not a line setting: data bits 5-8, parity N, E or O, stop "
                            "bits 1 or 2 (8N1)"},
        {{"--line", "8N3"}, "quorvel: --line \"8N3\" is not a line setting: data bits 5-8, parity N, E or O, stop "
                            "bits 1 or 2 (8N1)"},
        {{"--flow", "hw"}, "quorvel: --flow \"hw\" is not a flow control: none, rtscts or xonxoff"},
        {{"/dev/ttyACM0", "-b"}, "quorvel: -b needs a value: RATE"},
        {{"--addr-pattern", "PC=(0x\\w+"}, "quorvel: --addr-pattern \"PC=(0x\\w+\" is not a regular expression: a ( "
                                          "with no ) after it at 10"},
        {{"--addr-pattern", "(\\w+) \\1"}, "quorvel: --addr-pattern \"(\\w+) \\1\" is not a regular expression: "
                                          "back-references are not supported at 8"},
        {{"--addr-pattern", ""}, "quorvel: --addr-pattern needs a value"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.error);
        const Settings settings = read("", c.arguments);
        EXPECT_EQ(Action::error, settings.action);
        EXPECT_EQ(std::vector<std::string>{c.error}, settings.errors);
    }
    // The good ones, in either case of the parity letter.
    const Settings good = read("", {"--line", "5o2", "--flow", "xonxoff", "--baud", "4000000"});
    EXPECT_EQ(Action::terminal, good.action);
    EXPECT_EQ("5O2", framing_name(good.port.data_bits, good.port.parity, good.port.stop_bits));
    EXPECT_EQ(Flow::xonxoff, good.port.flow);
    EXPECT_EQ(4000000, good.port.baud);
}

TEST(DatedName, TheLogNameTakesTheDateAndTimeOfTheRun)
{
    // The expected names are in UTC, so the zone is fixed before the first call, and tzset makes
    // the C library take up the new TZ. The setting is the whole process's and stays in force
    // after this test.
    setenv("TZ", "UTC", 1);
    tzset();
    constexpr long long kAt = 1797372000;  // 2026-12-15 22:00:00 UTC
    EXPECT_EQ("pi-20261215-220000.log", dated_name("pi-%Y%m%d-%H%M%S.log", kAt));
    EXPECT_EQ("plain.log", dated_name("plain.log", kAt));
    // As in strftime, %% stands for one percent sign.
    EXPECT_EQ("100%.log", dated_name("100%%.log", kAt));
    EXPECT_EQ("%.log", dated_name("%.log", kAt)) << "nothing to put in: the name as written";
    bench::TempDir dir;
    const std::string config = dir.write("config", "[pi]\nlog = pi-%Y.log\n");
    // The year of today comes from dated_name itself, so the test holds in any year. What is
    // checked next is that read_settings has already filled in the date, so that log_file is a
    // finished name.
    const std::string year = dated_name("%Y", static_cast<long long>(time(nullptr)));
    EXPECT_EQ("pi-" + year + ".log", read(config, {"pi"}).log_file);
}

}  // namespace
