#include "views/board_views.h"
#include "settings/extencao.h"
#include "terminal/line_ends.h"
#include "settings/options.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The help as one line per row: a line wrapped to fit 80 columns (its
// rest indented under the help's column) joined again with one blank.
std::string unwrapped(const std::string& help)
{
    std::istringstream lines(help);
    std::string joined;
    for (std::string line; std::getline(lines, line);) {
        const size_t text = line.find_first_not_of(' ');
        const bool rest = text != std::string::npos && text >= 8 && !joined.empty();
        if (rest) {
            joined.back() = ' ';
            joined += line.substr(text);
        } else {
            joined += line;
        }
        joined += '\n';
    }
    return joined;
}

TEST(Extencao, IsTheTailFromTheLastDotOrTheWholeName)
{
    struct Case {
        const char* name;
        const char* tail;
        bool hex;
    };
    const Case cases[] = {
        {"prog.hex", ".hex", true},   {"prog.ihx", ".ihx", true},        {"prog.HEX", ".HEX", false},
        {"prog.Hex", ".Hex", false},  {"a.b/prog", ".b/prog", false},    {"firmware", "firmware", false},
        {"x.hex.bak", ".bak", false}, {"b=19200.hex", ".hex", true},     {".hex", ".hex", true},
        {"", "", false},              {"prog.hex ", ".hex ", false},     {"dir.x/prog.ihx", ".ihx", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* tail = extencao(c.name);
        EXPECT_STREQ(c.tail, tail);
        EXPECT_GE(tail, c.name) << "points into the name";
        EXPECT_EQ(c.hex, is_hex_file_name(c.name));
    }
}

Settings read(const Program& program, const std::vector<const char*>& arguments)
{
    return read_arguments(program, static_cast<int>(arguments.size()), arguments.data());
}

struct Case {
    std::vector<const char*> arguments;
    std::string device;
    int rate;
    std::string file;
    Action action;
    bool attach;
    std::vector<std::string> warnings;
};

std::string shown(const std::vector<const char*>& arguments)
{
    std::string text;
    for (const char* argument : arguments) {
        text += std::string(" ") + argument;
    }
    return text.empty() ? "(none)" : text;
}

void check(const Program& program, const Case& c)
{
    SCOPED_TRACE(shown(c.arguments));
    const Settings settings = read(program, c.arguments);
    EXPECT_EQ(c.device, settings.device);
    EXPECT_EQ(c.rate, settings.rate);
    EXPECT_EQ(c.file, settings.upload_file);
    EXPECT_EQ(c.action, settings.action);
    EXPECT_EQ(c.attach, settings.has(Flag::attach));
    EXPECT_EQ(c.warnings, settings.warnings);
}

constexpr Action kRun = Action::terminal;
const char kUsb0[] = "/dev/ttyUSB0";

std::string ignored_by_quorvel(const std::string& argument)
{
    return "quorvel: \"" + argument + "\" ignored: not b=rate, /dev/device or a .hex/.ihx file";
}

// A bare number and a HEX name in capitals are said as what they likely meant.
const std::string kQuorvelRateHint = "quorvel: \"115200\" ignored: a rate is written b=115200";
const std::string kQuorvelCaseHint =
    "quorvel: \"prog.HEX\" ignored: only a name ending in .hex or .ihx, in lower case, is uploaded";

TEST(QuorvelCommandLine, EachArgumentIsARateADeviceOrTheUploadFile)
{
    const Case cases[] = {
        {{}, kUsb0, -1, "", kRun, false, {}},
        {{"/dev/ttyACM0", "b=115200", "app.hex"}, "/dev/ttyACM0", 115200, "app.hex", kRun, false, {}},
        {{"app.ihx", "b=9600", "/dev/ttyS1"}, "/dev/ttyS1", 9600, "app.ihx", kRun, false, {}},
        {{"/dev/a", "/dev/b", "one.hex", "two.hex", "b=1", "b=2"}, "/dev/b", 2, "two.hex", kRun, false,
         {"quorvel: \"b=2\": rates are 4800, 9600, 19200, 38400, 57600 and 115200: the line runs at 19200 baud"}},
        {{"b=2400", "b=57600"}, kUsb0, 57600, "", kRun, false, {}},  // only the rate that runs is judged
        {{"b=19200"}, kUsb0, 19200, "", kRun, false, {}},
    };
    for (const Case& c : cases) {
        check(quorvel_program(), c);
    }
}

TEST(QuorvelCommandLine, WhatRunsOtherwiseThanWrittenGetsOneWarningEach)
{
    const Case cases[] = {
        {{"b=abc"}, kUsb0, 0, "", kRun, false, {"quorvel: \"b=abc\" is not a rate: the line runs at 19200 baud"}},
        {{"b=57600x"}, kUsb0, 57600, "", kRun, false,
         {"quorvel: \"b=57600x\": \"x\" after the rate ignored: the line runs at 57600 baud"}},
        {{"b=1e5"}, kUsb0, 1, "", kRun, false,
         {"quorvel: \"b=1e5\": \"e5\" after the rate ignored, and 1 is not a rate: the line runs at 19200 baud"}},
        {{"b=-5"}, kUsb0, -5, "", kRun, false,
         {"quorvel: \"b=-5\": rates are 4800, 9600, 19200, 38400, 57600 and 115200: the line runs at 19200 baud"}},
        {{"b=230400"}, kUsb0, 230400, "", kRun, false,
         {"quorvel: \"b=230400\": rates are 4800, 9600, 19200, 38400, 57600 and 115200: the line runs at 19200 baud"}},
        {{"ttyS0"}, kUsb0, -1, "ttyS0", kRun, false, {ignored_by_quorvel("ttyS0")}},
        {{"dev/ttyUSB1"}, kUsb0, -1, "dev/ttyUSB1", kRun, false, {ignored_by_quorvel("dev/ttyUSB1")}},
        {{"baud=9600"}, kUsb0, -1, "baud=9600", kRun, false, {ignored_by_quorvel("baud=9600")}},
        {{"prog.HEX"}, kUsb0, -1, "prog.HEX", kRun, false, {kQuorvelCaseHint}},
        // A later file name still replaces the earlier one, as it always did.
        {{"app.hex", "notes"}, kUsb0, -1, "notes", kRun, false,
         {ignored_by_quorvel("notes") + ", and \"app.hex\" before it is not uploaded"}},
        {{"-B", "115200"}, kUsb0, -1, "115200", kRun, false,
         {ignored_by_quorvel("-B"), kQuorvelRateHint}},
        {{"--baud=115200"}, kUsb0, -1, "--baud=115200", kRun, false, {ignored_by_quorvel("--baud=115200")}},
    };
    for (const Case& c : cases) {
        check(quorvel_program(), c);
    }
}

TEST(QuorvelCommandLine, AddedWordsAreOnesTheOldRulesIgnored)
{
    const Case cases[] = {
        {{"--help"}, kUsb0, -1, "", Action::help, false, {}},
        {{"/dev/pts/3", "-h"}, "/dev/pts/3", -1, "", Action::help, false, {}},
        {{"--version"}, kUsb0, -1, "", Action::version, false, {}},
        {{"--version", "--help"}, kUsb0, -1, "", Action::help, false, {}},
        {{"--help", "--list"}, kUsb0, -1, "", Action::help, false, {}},
        {{"--list", "--version"}, kUsb0, -1, "", Action::version, false, {}},
        {{"--version", "-l"}, kUsb0, -1, "", Action::version, false, {}},
        {{"-l"}, kUsb0, -1, "", Action::list, false, {}},
        {{"--list"}, kUsb0, -1, "", Action::list, false, {}},
        // An added word does not displace the file named before it.
        {{"app.hex", "--attach", "/dev/ttyACM0"}, "/dev/ttyACM0", -1, "app.hex", kRun, true, {}},
        {{"-a"}, kUsb0, -1, "", kRun, true, {}},
        // Only the exact words: these are still file names, and ignored.
        {{"--Help"}, kUsb0, -1, "--Help", kRun, false, {ignored_by_quorvel("--Help")}},
        {{"-help"}, kUsb0, -1, "-help", kRun, false, {ignored_by_quorvel("-help")}},
        {{"/?"}, kUsb0, -1, "/?", kRun, false, {ignored_by_quorvel("/?")}},
        {{"--help.hex"}, kUsb0, -1, "--help.hex", kRun, false, {}},
    };
    for (const Case& c : cases) {
        check(quorvel_program(), c);
    }
}

struct ViewCase {
    std::vector<const char*> arguments;
    bool logging;
    std::string log_file;
    FileScope files;
    std::string files_dir;
    std::set<ViewName> views;
    std::string upload_file;
    size_t warnings;
};

void check_views(const Program& program, const ViewCase& c)
{
    SCOPED_TRACE(std::string(program.name) + shown(c.arguments));
    const Settings settings = read(program, c.arguments);
    EXPECT_EQ(c.logging, settings.logging);
    EXPECT_EQ(c.log_file, settings.log_file);
    EXPECT_EQ(c.files, settings.files);
    EXPECT_EQ(c.files_dir, settings.files_dir);
    EXPECT_EQ(c.views, settings.views);
    EXPECT_EQ(c.upload_file, settings.upload_file);
    EXPECT_EQ(c.warnings, settings.warnings.size());
}

constexpr FileScope kAnywhere = FileScope::anywhere;
const std::set<ViewName> kBothViews{ViewName::timestamps, ViewName::hex};

TEST(QuorvelCommandLine, LogFilesTimestampsAndHexWords)
{
    const ViewCase cases[] = {
        {{"log=s.log", "-t", "--hex"}, true, "s.log", kAnywhere, "", kBothViews, "", 0},
        {{"--timestamps", "-x", "app.hex"}, false, "", kAnywhere, "", kBothViews, "app.hex", 0},
        {{"log="}, true, "", kAnywhere, "", {}, "", 0},  // named no file: refused at start
        {{"log=a", "log=b"}, true, "b", kAnywhere, "", {}, "", 0},
        {{"files=board"}, false, "", FileScope::inside, "board", {}, "", 0},
        {{"files=/tmp/x", "files=off"}, false, "", FileScope::off, "", {}, "", 0},
        {{"files=off", "files=./off"}, false, "", FileScope::inside, "./off", {}, "", 0},
        // A name ending in .hex or .ihx is the upload file, as it always was.
        {{"log=fw.hex"}, false, "", kAnywhere, "", {}, "log=fw.hex", 0},
        {{"files=fw.ihx"}, false, "", kAnywhere, "", {}, "files=fw.ihx", 0},
        // Only the exact words and prefixes.
        {{"LOG=x"}, false, "", kAnywhere, "", {}, "LOG=x", 1},
        {{"--timestamp"}, false, "", kAnywhere, "", {}, "--timestamp", 1},
    };
    for (const ViewCase& c : cases) {
        check_views(quorvel_program(), c);
    }
}

TEST(QuorvaneCommandLine, LogTimestampsAndHexWordsButNoFileService)
{
    const ViewCase cases[] = {
        {{"log=s.log", "-t", "-x"}, true, "s.log", kAnywhere, "", kBothViews, "", 0},
        {{"--hex", "fw.ihx", "--timestamps"}, false, "", kAnywhere, "", kBothViews, "fw.ihx", 0},
        {{"log=fw.hex"}, false, "", kAnywhere, "", {}, "log=fw.hex", 0},
        {{"files=off"}, false, "", kAnywhere, "", {}, "", 1},
        {{"blog=x"}, false, "", kAnywhere, "", {}, "", 1},  // a rate, as it always was
    };
    for (const ViewCase& c : cases) {
        check_views(quorvane_program(), c);
    }
}

std::string ignored_by_quorvane(const std::string& argument)
{
    return "quorvane: \"" + argument + "\" ignorado: n\xE3o \xE9 porta COMn, b=velocidade nem arquivo .hex/.ihx";
}

std::string quorvane_out_of_range(const std::string& argument)
{
    return "quorvane: \"" + argument + "\": velocidade fora de 300 a 115200: usa 9600 baud";
}

// What the program refuses before opening anything.
TEST(QuorvaneCommandLine, OnlyWordsThatCanNameAPortAreUsable)
{
    for (const char* usable : {"COM1", "com12", "Com3", "\\\\.\\COM10", "\\\\.\\com3", "com1.hex"}) {
        EXPECT_TRUE(is_usable_port_name(usable)) << usable;
    }
    for (const char* unusable : {"COMX", "com", "\\\\.\\", "\\\\.\\foo", "command"}) {
        EXPECT_FALSE(is_usable_port_name(unusable)) << unusable;
    }
}

// quorvane's English help is made from its table: every argument and key
// has its English line there, and none of it is the Portuguese (Latin-1).
TEST(QuorvaneCommandLine, TheEnglishHelpHasALineForEveryArgumentAndKey)
{
    const std::string english = unwrapped(quorvane_help_in_english());
    for (const Option& option : quorvane_program().options) {
        ASSERT_NE(nullptr, option.english) << option.help;
        EXPECT_NE(std::string::npos, english.find(std::string(option.english) + "\n")) << option.english;
        for (const char* word : option.words) {
            EXPECT_NE(std::string::npos, english.find(word)) << word;
        }
    }
    for (const Key& key : quorvane_program().keys) {
        ASSERT_NE(nullptr, key.english) << key.name;
        EXPECT_NE(std::string::npos, english.find(std::string(key.english) + "\n")) << key.name;
    }
    for (const char c : english) {
        EXPECT_GT(0x80, static_cast<unsigned char>(c)) << english;
    }
    const std::size_t lines = std::count(english.begin(), english.end(), '\n');
    EXPECT_EQ(quorvane_program().options.size() + quorvane_program().keys.size() + 3, lines);
}

TEST(QuorvaneCommandLine, PortRateAndFileInAnyOrder)
{
    const Case cases[] = {
        {{}, "COM1", 9600, "", kRun, false, {}},
        {{"com3", "b=115200", "fw.ihx"}, "com3", 115200, "fw.ihx", kRun, false, {}},
        {{"baud=19200"}, "COM1", 19200, "", kRun, false, {}},
        {{"b=300"}, "COM1", 300, "", kRun, false, {}},
        {{"com12"}, "com12", 9600, "", kRun, false, {}},
        {{"com1.hex"}, "com1.hex", 9600, "", kRun, false, {}},  // the port, not the file
        {{"b=19200.hex"}, "COM1", 19200, "b=19200.hex", kRun, false, {}},
        {{"b=50"}, "COM1", 9600, "", kRun, false, {quorvane_out_of_range("b=50")}},
        {{"b=230400"}, "COM1", 9600, "", kRun, false, {quorvane_out_of_range("b=230400")}},
        {{"b=57600", "b="}, "COM1", 9600, "", kRun, false,
         {"quorvane: \"b=\" n\xE3o \xE9 velocidade: usa 9600 baud"}},
        {{"b=50", "b=19200"}, "COM1", 19200, "", kRun, false, {}},
        {{"b=38400=2"}, "COM1", 38400, "", kRun, false,
         {"quorvane: \"b=38400=2\": \"=2\" depois da velocidade ignorado: usa 38400 baud"}},
        {{"b=1e5"}, "COM1", 9600, "", kRun, false,
         {"quorvane: \"b=1e5\": \"e5\" depois da velocidade ignorado, e 1 fora de 300 a 115200: usa 9600 baud"}},
        {{"Com3"}, "Com3", 9600, "", kRun, false, {}},
        {{"\\\\.\\COM3"}, "\\\\.\\COM3", 9600, "", kRun, false, {}},
        // Taken as the port so that it is refused, never ignored while COM1 opens.
        {{"COMX"}, "COMX", 9600, "", kRun, false, {}},
        {{"\\\\.\\x"}, "\\\\.\\x", 9600, "", kRun, false, {}},
        {{"compile.hex"}, "COM1", 9600, "compile.hex", kRun, false, {}},
        {{"b=11520"}, "COM1", 11520, "", kRun, false,
         {"quorvane: \"b=11520\": as velocidades da lista s\xE3o 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, "
          "38400, 57600 e 115200: usa 11520 baud se o driver aceitar"}},
        {{"firmware.HEX"}, "COM1", 9600, "", kRun, false,
         {"quorvane: \"firmware.HEX\" ignorado: s\xF3 um nome terminado em .hex ou .ihx, em min\xFAsculas, \xE9 enviado"}},
        {{"115200"}, "COM1", 9600, "", kRun, false, {"quorvane: \"115200\" ignorado: velocidade se escreve b=115200"}},
    };
    for (const Case& c : cases) {
        check(quorvane_program(), c);
    }
}

TEST(QuorvaneCommandLine, AddedWordsAreOnesTheOldRulesIgnored)
{
    const Case cases[] = {
        {{"/?"}, "COM1", 9600, "", Action::help, false, {}},
        {{"COM4", "-h"}, "COM4", 9600, "", Action::help, false, {}},
        {{"--help"}, "COM1", 9600, "", Action::help, false, {}},
        {{"--version"}, "COM1", 9600, "", Action::version, false, {}},
        {{"--list"}, "COM1", 9600, "", Action::list, false, {}},
        {{"fw.hex", "-a", "COM2"}, "COM2", 9600, "fw.hex", kRun, true, {}},
        {{"/h"}, "COM1", 9600, "", kRun, false, {ignored_by_quorvane("/h")}},
    };
    for (const Case& c : cases) {
        check(quorvane_program(), c);
    }
}

TEST(UsageText, QuorvelsIsTheOneItAlwaysPrinted)
{
    EXPECT_EQ("\nSerial terminal/uploader for Linux: Command line:\n\tquorvel [serial_device] [b=baudrate] [file.hex]\n",
              usage_text(quorvel_program()));
}

// A word that takes a value takes the next argument, whatever it is; a
// value that means nothing is warned about and changes nothing.
TEST(ValueWords, CommandKeyEnterAndMapTakeTheNextArgument)
{
    struct Case {
        std::vector<const char*> arguments;
        int command_key;
        unsigned line_ends;
        std::string upload_file;
        std::string warning;  // "" for none
    };
    const Case cases[] = {
        {{"--command-key", "C-t"}, 0x14, 0, "", ""},
        {{"--command-key", "^]", "--enter", "crlf"}, 0x1D, kEnterSendsCrLf, "", ""},
        {{"--enter", "cr", "--map", "INLCRNL,icrcrnl"}, -1, kEnterSendsCr | kShowLoneLfAsCrLf | kShowLoneCrAsCrLf, "", ""},
        {{"--command-key", "app.hex"}, -1, 0, "",
         "quorvel: --command-key \"app.hex\": not a control key (C-a ... C-z): no command key"},
        {{"app.hex", "--command-key"}, -1, 0, "app.hex", "quorvel: --command-key needs a value: KEY"},
        {{"--enter", "crnl"}, -1, 0, "", "quorvel: --enter \"crnl\": not cr, lf or crlf: Enter sends what the terminal gives"},
        {{"--map", "inlcrnl,x"}, -1, 0, "",
         "quorvel: --map \"inlcrnl,x\": not icrcrnl, inlcrnl or both (comma between): shown as they come"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const Settings settings =
            read_arguments(quorvel_program(), static_cast<int>(c.arguments.size()), c.arguments.data());
        EXPECT_EQ(c.command_key, settings.command_key);
        EXPECT_EQ(c.line_ends, settings.line_ends);
        EXPECT_EQ(c.upload_file, settings.upload_file);
        EXPECT_EQ(c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning},
                  settings.warnings);
    }
}

TEST(HelpText, NamesEveryWordAndEveryKey)
{
    for (const Program* program : {&quorvel_program(), &quorvane_program()}) {
        SCOPED_TRACE(program->name);
        const std::string help = unwrapped(help_text(*program));
        EXPECT_NE(std::string::npos, help.find(full_synopsis(*program) + "\n"));
        for (const Option& option : program->options) {
            for (const char* word : option.words) {
                bool shown = false;
                for (const char* before : {"  ", ", "}) {
                    for (const char* after : {",", " "}) {
                        shown = shown || help.find(before + std::string(word) + after) != std::string::npos;
                    }
                }
                EXPECT_TRUE(shown) << word;
            }
            EXPECT_NE(std::string::npos, help.find(option.help)) << option.help;
            if (option.prefix != nullptr) {
                EXPECT_NE(std::string::npos, help.find("  " + std::string(option.usage) + " ")) << option.usage;
            }
        }
        for (const Key& key : program->keys) {
            EXPECT_NE(std::string::npos, help.find("  " + std::string(key.name))) << key.name;
        }
    }
    const std::string added = " [-b|--baud RATE] [-p|--port PATH] [--line 8N1] [--flow FLOW] [--dtr on|off] [--rts on|off] "
                              "[--keep-lines] [--pulse MS] [--reset STEPS] [-q|--quiet] "
                              "[--config FILE] [--profiles] [PROFILE] [--script FILE] [--expect TEXT] [--send TEXT] "
                              "[--loader NAME] [--mcu CHIP] [--entry STEPS] [--loader-baud RATE] [--boot-size BYTES] "
                              "[--bin FILE] [--address ADDR] "
                              "[--elf FILE] [--addr2line PROGRAM] [--addr-pattern REGEX] [--log-decoded] [--junit FILE]";
    EXPECT_EQ("quorvel [serial_device] [b=baudrate] [file.hex] [log=FILE] [files=DIR|off] [-t|--timestamps] "
              "[-x|--hex] [--timestamp-format wall|start|delta|iso] [-a|--attach] [-w|--wait] [--command-key KEY] [-e|--echo] [--enter cr|lf|crlf] [--map NAMES] [-l|--list] [-h|--help] "
              "[--version] [-u|--upload-only]" + added,
              full_synopsis(quorvel_program()));
    EXPECT_EQ("quorvane [COMn] [b=baudrate] [file.hex] [log=FILE] [-t|--timestamps] [-x|--hex] "
              "[--timestamp-format wall|start|delta|iso] [-a|--attach] [-w|--wait] "
              "[--vt-keys] [--utf8] [--command-key KEY] [-e|--echo] [--enter cr|lf|crlf] [--map NAMES] [-l|--list] "
              "[-h|--help|/?] [--version] [-u|--upload-only]" + added,
              full_synopsis(quorvane_program()));
}

// Each row's help begins in the same column, the longest words included
// ("-u, --upload-only"), with at least two spaces before it.
// Every help fits 80 columns (79 and the line's end; a tab is 8), each
// row's help in one column whether it follows the words, stands below them
// or goes on from the line above; both languages of quorvane's alike.
TEST(HelpText, EveryRowsHelpStartsInOneColumnAndFitsEightyColumns)
{
    const std::pair<const char*, std::string> helps[] = {
        {"quorvel", help_text(quorvel_program())},
        {"quorvane", help_text(quorvane_program())},
        {"quorvane in English", quorvane_help_in_english()},
    };
    for (const auto& [name, text] : helps) {
        SCOPED_TRACE(name);
        std::istringstream help(text);
        std::set<size_t> columns;
        size_t rows = 0;
        for (std::string row; std::getline(help, row);) {
            size_t width = 0;
            for (const char c : row) {
                width = c == '\t' ? (width / 8 + 1) * 8 : width + 1;
            }
            EXPECT_GE(79u, width) << row;
            const size_t text = row.find_first_not_of(' ');
            if (text == std::string::npos || row.compare(0, 2, "  ") != 0 || text >= 8) {
                if (text != std::string::npos && text >= 8 && rows > 0) {
                    columns.insert(row.find_first_not_of(' '));
                }
                continue;  // a heading, the synopsis, a blank line, or the rest of a row
            }
            ++rows;
            const size_t gap = row.find("  ", 2);
            if (gap != std::string::npos) {
                columns.insert(row.find_first_not_of(' ', gap));
            }
        }
        EXPECT_LT(10u, rows);
        EXPECT_EQ(1u, columns.size()) << text;
    }
}

bool is_own(const Option& option)
{
    return option.kind == ArgumentKind::rate || option.kind == ArgumentKind::device ||
           option.kind == ArgumentKind::upload_file;
}

// What a row does is a function in the row: a row without one would be read
// and then do nothing, silently. A word that takes a value (after it, after
// its prefix, or the own argument itself) sets it; a word alone turns
// something on and, in a profile, off; a session word warns on the command
// line. The script's words are kept in order instead, and a profile's name
// selects nothing.
TEST(OptionRows, EachCarriesWhatItDoes)
{
    for (const Program* program : {&quorvel_program(), &quorvane_program()}) {
        for (const Option& option : program->options) {
            const std::string name = option.words.empty() ? option.usage : option.words.back();
            SCOPED_TRACE(std::string(program->name) + " " + name);
            if (option.kind == ArgumentKind::script || option.kind == ArgumentKind::profile) {
                EXPECT_EQ(nullptr, option.set);
                EXPECT_EQ(nullptr, option.turn);
                continue;
            }
            const bool has_value = option.value != nullptr || option.prefix != nullptr || option.matches != nullptr;
            EXPECT_EQ(has_value, option.set != nullptr);
            EXPECT_EQ(!has_value, option.turn != nullptr);
            if (option.warned != nullptr) {
                EXPECT_NE(nullptr, option.value) << "warned about, but takes no value";
            }
        }
    }
}

// Every added word must be one that the old rules of the program ignored:
// the flags, and the settings with any value after their prefix.
TEST(AddedWords, AreNoneOfTheProgramsOwnArguments)
{
    for (const Program* program : {&quorvel_program(), &quorvane_program()}) {
        for (const Option& option : program->options) {
            std::vector<std::string> words(option.words.begin(), option.words.end());
            if (option.prefix != nullptr) {
                for (const char* value : {"", "x", "off", "COM3", "b=9600", "/dev/ttyUSB0"}) {
                    words.push_back(option.prefix + std::string(value));
                }
            }
            for (const std::string& word : words) {
                SCOPED_TRACE(std::string(program->name) + " " + word);
                EXPECT_FALSE(is_hex_file_name(word.c_str()));
                for (const Option& own : program->options) {
                    if (is_own(own) && own.kind != ArgumentKind::upload_file) {
                        EXPECT_FALSE(own.matches(word.c_str())) << "taken by " << own.usage;
                    }
                }
            }
        }
    }
}

// A view's words come from its row: each asks for that view alone, in both
// programs, without a warning, and the help gives the view's line in the
// program's language.
TEST(ViewWords, EachAsksForItsViewAloneInBothPrograms)
{
    std::set<ViewName> names;
    for (const BoardView& view : board_views()) {
        ASSERT_FALSE(view.words.empty());
        EXPECT_NE(ViewName::none, view.id) << view.words.back();
        EXPECT_TRUE(names.insert(view.id).second) << "two views named as " << view.words.back();
        for (const char* word : view.words) {
            for (const Program* program : {&quorvel_program(), &quorvane_program()}) {
                SCOPED_TRACE(std::string(program->name) + " " + word);
                const Settings settings = read(*program, {word, word});
                EXPECT_EQ(std::set<ViewName>{view.id}, settings.views);
                EXPECT_EQ(std::vector<std::string>{}, settings.warnings);
                EXPECT_EQ("", settings.upload_file);
                EXPECT_EQ(Action::terminal, settings.action);
            }
        }
        EXPECT_NE(std::string::npos, unwrapped(help_text(quorvel_program())).find(view.english_help))
            << view.words.back();
        EXPECT_NE(std::string::npos, unwrapped(help_text(quorvane_program())).find(view.portuguese_help))
            << view.words.back();
    }
}

}  // namespace
