// quorvane.exe under wine with --elf: the kit's fault example as the ELF, a
// Windows addr2line that answers from the test's table (and records what it
// was asked) in place of the toolchain's, the board's fault lines decoded
// under them on wine's console, and each trouble said once in quorvane's words.

#include "junit_check.h"
#include "quorvane_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

using namespace std::chrono;
using wine::Quorvane;

namespace {

#ifdef FAULT_ELF
constexpr const char* kFaultElf = FAULT_ELF;
constexpr const char* kAvrNm = AVR_NM;
#else
constexpr const char* kFaultElf = nullptr;
constexpr const char* kAvrNm = nullptr;
#endif

// Where the test puts the ELF: a space in the path, as Windows' folders have.
const char kElf[] = "fw build\\fault.elf";
const char kElfHere[] = "fw build/fault.elf";
// Past the ATmega328P's code: its RAM as the data space's addresses read.
const char kDataAddress[] = "0x00800100";

// The address of `symbol` in the ELF, as avr-nm reads it (0 when it has none).
unsigned long symbol_address(const std::string& elf, const std::string& symbol)
{
    std::FILE* nm = popen((std::string(kAvrNm) + " '" + elf + "'").c_str(), "r");
    if (nm == nullptr) {
        return 0;
    }
    unsigned long found = 0;
    char line[256];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        std::istringstream words(line);
        std::string address, kind, name;
        if (words >> address >> kind >> name && name == symbol) {
            found = std::stoul(address, nullptr, 16);
        }
    }
    pclose(nm);
    return found;
}

std::string hex(unsigned long value, int width = 0)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*lx", width, value);
    return text;
}

size_t count_of(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

bool wait_until(const std::function<bool()>& done, milliseconds timeout)
{
    const auto deadline = steady_clock::now() + timeout;
    while (!done()) {
        if (steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// Faults as the kit's example does: an assert on "a", the MCU's fault on "f".
class FaultingFirmware : public bench::Firmware {
public:
    FaultingFirmware(std::string assert_line, std::string fault_line)
        : assert_line_(std::move(assert_line)), fault_line_(std::move(fault_line))
    {
    }
    void on_byte(bench::SimBoard& board, uint8_t byte) override
    {
        if (byte == 'a' || byte == 'f') {
            board.send(byte == 'a' ? assert_line_ : fault_line_);
        }
    }

private:
    std::string assert_line_;
    std::string fault_line_;
};

class DecodeTest : public QuorvaneSession {
protected:
    void SetUp() override
    {
        if (kFaultElf == nullptr) {
            GTEST_SKIP() << "avr-gcc or avr-nm is not installed: there is no AVR ELF to decode with";
        }
        dir.make_dirs("fw build");
        dir.write(kElfHere, bench::read_file(kFaultElf));
        timer_wait = symbol_address(kFaultElf, "wait_for_the_timer") + 2;
        assert_call = symbol_address(kFaultElf, "check_reading") + 4;
        ASSERT_GT(timer_wait, 2u);
        ASSERT_GT(assert_call, 4u);
    }

    // The stand-in as `name` in the test's folder, answering from `table`.
    void use_tool(const std::string& name, const std::string& table)
    {
        dir.write(name, bench::read_file(ADDR2LINE_STAND_IN_EXE));
        dir.write("addr2line.table", table);
        std::remove(dir.file("addr2line.calls").c_str());
    }

    // Each run of the stand-in: its arguments, each in brackets.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> runs;
        std::istringstream lines(dir.read("addr2line.calls"));
        for (std::string line; std::getline(lines, line);) {
            runs.push_back(line);
        }
        return runs;
    }

    std::string pc_line() const { return "qv fault: bad interrupt PC=" + hex(timer_wait, 8) + "\r\n"; }
    std::string ra_line() const { return "qv fault: assert failed RA=" + hex(assert_call, 8) + "\r\n"; }
    // What addr2line says of the two: the return address looked up at its call.
    std::string table() const
    {
        return hex(timer_wait) + " wait_for_the_timer board/examples/avr/fault.c:51\n" + hex(assert_call - 1) +
               " check_reading board/examples/fault_demo.c:15\n";
    }
    std::string pc_decoded() const
    {
        return "  " + hex(timer_wait) + ": wait_for_the_timer at board/examples/avr/fault.c:51";
    }
    std::string ra_decoded() const
    {
        return "  " + hex(assert_call) + ": check_reading at board/examples/fault_demo.c:15";
    }

    unsigned long timer_wait = 0;
    unsigned long assert_call = 0;
};

// Both ways the tool is found: the one the ELF's machine names, on the
// search path, and --addr2line with a space in its path. BFD's warnings on
// standard error are not read as answers.
TEST_F(DecodeTest, TheBoardsFaultLinesAreDecodedUnderThemAndTheLogKeepsWhatTheBoardSent)
{
    struct Case {
        const char* tool;  // in the test's folder
        bool named;        // given with --addr2line
        bool log_decoded;
    };
    const Case cases[] = {
        {.tool = "avr-addr2line.exe", .named = false, .log_decoded = false},
        {.tool = "my tools\\addr2line.exe", .named = true, .log_decoded = true},
    };
    dir.make_dirs("my tools");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        std::string tool_here = c.tool;
        std::replace(tool_here.begin(), tool_here.end(), '\\', '/');
        use_tool(tool_here, "warn BFD: warning: fault.elf has a section extending past end of file\n" + table());
        std::remove(dir.file("session.log").c_str());
        std::vector<std::string> arguments{"--attach", "--elf", kElf, "log=session.log"};
        if (c.named) {
            arguments.insert(arguments.end(), {"--addr2line", c.tool});
        }
        if (c.log_decoded) {
            arguments.push_back("--log-decoded");
        }
        Quorvane quorvane(dir, {.arguments = arguments, .output_on_console = true});
        start(quorvane);
        // Wine's console shows CR LF as CR CR LF.
        const auto shown = [](const std::string& line) { return line.substr(0, line.size() - 2) + "\r\r\n"; };
        const std::string data_line = std::string("qv fault: bad interrupt PC=") + kDataAddress + "\r\n";
        const std::string sent = "qv build-id: build-1\r\n" + pc_line() + ra_line() + data_line;
        board.send(sent);
        ASSERT_TRUE(quorvane.wait_screen(shown(data_line), wine::kStepTimeout)) << quorvane.screen();
        // Again: shown again from what is remembered.
        board.send(pc_line());
        ASSERT_TRUE(wait_until([&] { return count_of(quorvane.screen(), pc_decoded()) == 2; }, wine::kStepTimeout))
            << quorvane.screen();
        quit(quorvane);

        // Under its line, ended as the board ended it.
        const std::string screen = quorvane.screen();
        EXPECT_NE(std::string::npos, screen.find(shown(pc_line()) + shown(pc_decoded() + "\r\n") + shown(ra_line()) +
                                                 shown(ra_decoded() + "\r\n") + shown(data_line)))
            << screen;
        EXPECT_EQ(0u, count_of(screen, hex(0x800100) + ":")) << "a data address is not looked up";
        EXPECT_EQ("", quorvane.run().err()) << "the board runs the ELF's build: nothing to say";
        // The ELF's path quoted whole; each address asked once, the data one never.
        std::set<std::string> asked;
        for (const std::string& call : calls()) {
            const std::string head = std::string("[-a] [-f] [-C] [-e] [") + kElf + "]";
            ASSERT_EQ(head, call.substr(0, head.size()));
            std::istringstream addresses(call.substr(head.size()));
            for (std::string address; addresses >> address;) {
                EXPECT_TRUE(asked.insert(address).second) << address << " asked again";
            }
        }
        EXPECT_EQ((std::set<std::string>{"[" + hex(timer_wait) + "]", "[" + hex(assert_call - 1) + "]"}), asked);
        const std::string decoded_log = "qv build-id: build-1\r\n" + pc_line() + pc_decoded() + "\r\n" + ra_line() +
                                        ra_decoded() + "\r\n" + data_line + pc_line() + pc_decoded() + "\r\n";
        EXPECT_EQ(c.log_decoded ? decoded_log : sent + pc_line(), dir.read("session.log"));
    }
}

// A tool that can't answer is said once, and the session goes on with the
// board's lines undecoded. One that hangs is ended, not left running.
TEST_F(DecodeTest, AToolThatCannotAnswerIsSaidOnceAndTheSessionGoesOnUndecoded)
{
    struct Case {
        const char* name;
        std::string table;      // "": no stand-in
        std::string addr2line;  // --addr2line, "" for none
        std::string why;
        size_t runs;
    };
    const Case cases[] = {
        {.name = "hangs", .table = "hang\n", .addr2line = "", .why = "sem resposta em 5 s", .runs = 1},
        {.name = "fails", .table = "exit 3\n", .addr2line = "", .why = "terminou com status 3", .runs = 1},
        {.name = "not on the path", .table = "", .addr2line = "", .why = "n\xE3o foi encontrado", .runs = 0},
        {.name = "no such folder", .table = "", .addr2line = "no tools\\addr2line.exe",
         .why = "n\xE3o foi encontrado", .runs = 0},
        // Wine starts a Linux program cut off from the pipe: refused before it starts.
        {.name = "linux", .table = "", .addr2line = "/bin/true",
         .why = "\xE9 um programa do Linux: sob o wine, s\xF3 um addr2line do Windows responde", .runs = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("avr-addr2line.exe").c_str());
        std::remove(dir.file("addr2line.calls").c_str());
        if (!c.table.empty()) {
            use_tool("avr-addr2line.exe", c.table);
        }
        std::vector<std::string> arguments{"--attach", "--elf", kElf};
        if (!c.addr2line.empty()) {
            arguments.insert(arguments.end(), {"--addr2line", c.addr2line});
        }
        Quorvane quorvane(dir, {.arguments = arguments, .output_on_console = true});
        start(quorvane);
        board.send(pc_line());
        const std::string tool = c.addr2line.empty() ? "avr-addr2line" : c.addr2line;
        const std::string said = "quorvane: " + tool + " n\xE3o p\xF4" "de rodar (" + c.why +
                                 "): os endere\xE7os n\xE3o s\xE3o mais decodificados";
        // A hung tool is given its 5 s first.
        ASSERT_TRUE(quorvane.run().wait_err(said, wine::kStepTimeout + seconds(5))) << quorvane.run().err();
        board.send(ra_line() + "still here\r\n");
        ASSERT_TRUE(quorvane.wait_screen("still here", wine::kStepTimeout)) << quorvane.screen();
        if (c.table == "hang\n") {
            const std::string alive = dir.read("addr2line.alive");
            std::this_thread::sleep_for(milliseconds(500));
            EXPECT_EQ(alive, dir.read("addr2line.alive")) << "the hung tool still runs";
        }
        quit(quorvane);
        EXPECT_EQ(said + "\r\n", quorvane.run().err());
        EXPECT_EQ(c.runs, calls().size());
        const std::string screen = quorvane.screen();
        EXPECT_NE(std::string::npos, screen.find(pc_line().substr(0, pc_line().size() - 2))) << screen;
        EXPECT_EQ(std::string::npos, screen.find(" at board/")) << screen;
    }
}

// What is wrong with the ELF is said once, before the line opens, and no
// tool is run; a board that runs another build is named once however often
// it says so. A device is never read as one (a COM port would be read for ever).
TEST_F(DecodeTest, AMissingForeignOrWrongElfIsSaidOnceInQuorvanesWords)
{
    dir.write("fw build/notes.txt", "not an ELF\n");
    bench::SimBoard other_board;
    wine::PortLink com2{2, other_board.port_path()};
    struct Case {
        const char* elf;
        std::string board_says;
        std::string said;
    };
    const Case cases[] = {
        {.elf = "fw build\\missing.elf",
         .board_says = "",
         .said = "quorvane: fw build\\missing.elf n\xE3o p\xF4" "de ser lido: os endere\xE7os n\xE3o s\xE3o "
                 "decodificados"},
        {.elf = "fw build\\notes.txt",
         .board_says = "",
         .said = "quorvane: fw build\\notes.txt n\xE3o \xE9 um arquivo ELF: os endere\xE7os n\xE3o s\xE3o "
                 "decodificados"},
        {.elf = "COM2",
         .board_says = "",
         .said = "quorvane: COM2 n\xE3o p\xF4" "de ser lido: os endere\xE7os n\xE3o s\xE3o decodificados"},
        {.elf = kElf,
         .board_says = "qv build-id: build-2\r\n",
         .said = "quorvane: a placa roda o build build-2, mas fw build\\fault.elf \xE9 o build build-1: os "
                 "endere\xE7os decodificados n\xE3o s\xE3o deste firmware"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elf);
        use_tool("avr-addr2line.exe", table());
        Quorvane quorvane(dir, {.arguments = {"--attach", "--elf", c.elf}, .output_on_console = true});
        start(quorvane);
        // Said twice by the board, as after a reset.
        board.send(c.board_says + pc_line());
        ASSERT_TRUE(quorvane.wait_screen(pc_line().substr(0, pc_line().size() - 2), wine::kStepTimeout));
        board.send(c.board_says + pc_line() + "still here\r\n");
        ASSERT_TRUE(quorvane.wait_screen("still here", wine::kStepTimeout)) << quorvane.screen();
        quit(quorvane);
        EXPECT_EQ(c.said + "\r\n", quorvane.run().err());
        if (c.board_says.empty()) {
            EXPECT_TRUE(calls().empty()) << "a tool run without a good ELF";
            EXPECT_EQ(std::string::npos, quorvane.screen().find(" at board/")) << quorvane.screen();
        }
    }
}

// In CI: a script expects the decoded lines, standard input not a console,
// and its JUnit file reads back case by case; a tool that fails fails the
// expects that wait for its answers.
TEST_F(DecodeTest, AScriptExpectsTheDecodedLinesAndItsJunitFileSaysHowTheyWent)
{
    board.run(std::make_shared<FaultingFirmware>(ra_line(), pc_line()));
    dir.write("decode.qvs", "send a\n"
                            "expect \"assert failed RA=0x\" within 5\n"
                            "expect \": check_reading at board/examples/fault_demo.c:15\" within 2\n"
                            "send f\n"
                            "expect \": wait_for_the_timer at board/examples/avr/fault.c:51\" within 2\n");
    struct Case {
        const char* name;
        std::string table;
        int status;
        std::vector<std::string> junit;
        std::string err;
    };
    const Case cases[] = {
        {.name = "decoded",
         .table = table(),
         .status = 0,
         .junit = {"passed:assert failed", "passed:check_reading", "passed:wait_for_the_timer"},
         .err = ""},
        {.name = "the tool fails",
         .table = "exit 1\n",
         .status = 5,
         .junit = {"passed:assert failed", "failed:check_reading", "skipped:wait_for_the_timer"},
         .err = "quorvane: avr-addr2line n\xE3o p\xF4" "de rodar (terminou com status 1): os endere\xE7os "
                "n\xE3o s\xE3o mais decodificados\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_tool("avr-addr2line.exe", c.table);
        std::remove(dir.file("decode.xml").c_str());
        wine::Launch launch{
            {"COM1", "--attach", "-q", "--elf", kElf, "--script", "decode.qvs", "--junit", "decode.xml"}};
        launch.console_is_terminal = false;
        Quorvane quorvane(dir, launch);
        EXPECT_EQ(c.status, quorvane.run().wait_exit(seconds(30))) << quorvane.run().err();
        const std::string err = quorvane.run().err();
        EXPECT_EQ(c.err, err.substr(0, c.err.size())) << err;
        EXPECT_EQ("", bench::junit_differs(dir.file("decode.xml"), c.junit));
        if (c.status == 0) {
            // Standard output shows each LF as CR LF.
            const std::string shown = ra_line().insert(ra_line().size() - 1, "\r") + ra_decoded() + "\r\r\n";
            EXPECT_NE(std::string::npos, quorvane.run().out().find(shown))
                << ::testing::PrintToString(quorvane.run().out());
        }
    }
}

}  // namespace
