// Crash addresses: which a line names, how the ELF is read, and the decoder
// on this test's own ELF with a made-up addr2line: one run for a piece's new
// addresses, none for those it knows, an address outside the code left
// alone, and each trouble said once.

#include "views/address_decoder.h"
#include "views/board_views.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(CrashAddresses, TheLabelsNameTheirAddressesAndNothingElse)
{
    struct Case {
        const char* line;
        std::vector<LineAddress> found;
    };
    const Case cases[] = {
        {"qv fault: HardFault PC=0x000001c4 LR=0x000001b9 xPSR=0x21000000", {{0x1c4, false}, {0x1b9, true}}},
        {"pc : 0x1A2b  ra: 0x40", {{0x1a2b, false}, {0x40, true}}},
        {"Backtrace: 0x400d1234:0x3ffb1230 0x400d5678:0x3ffb1250",
         {{0x400d1234, true}, {0x3ffb1230, true}, {0x400d5678, true}, {0x3ffb1250, true}}},
        {"PC is 0x100", {}},                      // a word between
        {"SP=0x20001000 addr 0x100", {}},        // no label
        {"PC=0x10000000000000000", {}},          // wider than an address
        {"PC=0x12g4 LR=x0x20", {}},              // not whole hex words
        {"PCB=0x100 MYPC=0x200", {}},            // labels are whole words
        {"return 0x0000011e", {{0x11e, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.found, addresses_on_line(c.line, nullptr));
    }
}

std::vector<LineAddress> at(std::initializer_list<uint64_t> values)
{
    std::vector<LineAddress> found;
    for (const uint64_t value : values) {
        found.push_back({value, false});
    }
    return found;
}

// A pattern replaces the labels: each match is an address in hex, its first
// group where the group took part.
TEST(CrashAddresses, APatternsMatchesAreTheAddressesItsFirstGroupWhereItHasOne)
{
    const struct {
        const char* pattern;
        std::string line;
        std::vector<LineAddress> found;
    } cases[] = {
        {"at ([0-9a-f]+)", "at 1c4, at beef, PC=0x99", at({0x1c4, 0xbeef})},
        {"0x[0-9a-fA-F]+", "ra 0x40 sp 0x3FFB", at({0x40, 0x3ffb})},           // no group: the whole match
        {"pc:(0x\\w+)|lr:\\w+", "pc:0x1c4 lr:1b9", at({0x1c4})},              // "lr:1b9" is no hex word
        {"pc:(\\w+)|lr:(\\w+)", "lr:1b9", {}},                                // only the first group counts
        {"^(\\w+):", "1c4: 2d8: x", at({0x1c4})},
        {"(\\w+)$", "fault at 1c4", at({0x1c4})},
        {"[0-9a-f]*", "1c4 zz 2d8", at({0x1c4, 0x2d8})},                        // the empty matches between end
        {"x*", "1c4", {}},
        {"\\w+", "11112222333344445 0x0000000000000010", at({0x10})},           // 17 digits: no address
        {"\\d+", "PC=0x99", at({0, 0x99})},                                      // read as hex whatever they look like
        // A return label just before the group makes it a return address, looked up at its call.
        {"failed RA=(0x[0-9a-f]+)", "assert failed RA=0x000000c0", {{0xc0, true}}},
        {"(?:LR|PC): (\\w+)", "PC: 1c4 LR: 1b9", {{0x1c4, false}, {0x1b9, true}}},
        {"fault @ (0x[0-9a-f]+) ra", "fault @ 0x1c4 ra", at({0x1c4})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.line);
        TextPattern pattern;
        std::string why;
        ASSERT_TRUE(TextPattern::compile(c.pattern, pattern, why)) << why;
        EXPECT_EQ(c.found, addresses_on_line(c.line, &pattern));
    }
    // A line of many: each of them.
    std::string many;
    for (int i = 0; i < 100; ++i) {
        many += "0x" + std::to_string(i + 10) + " ";
    }
    TextPattern words;
    std::string why;
    ASSERT_TRUE(TextPattern::compile("0x\\d+", words, why));
    const std::vector<LineAddress> found = addresses_on_line(many, &words);
    ASSERT_EQ(100u, found.size());
    EXPECT_EQ(0x10u, found.front().value);
    EXPECT_EQ(0x109u, found.back().value);
}

// A board's 512-byte line of what a backtracking search takes for ever on
// is looked through, and an address at its end found.
TEST(CrashAddresses, AHostileLineIsLookedThrough)
{
    const std::string as(AddressDecoder::kMostLine, 'a');
    const struct {
        const char* pattern;
        std::string line;
        std::vector<LineAddress> found;
    } cases[] = {
        {"(a+)+b", as, {}},
        {"(a|aa)*c", as, {}},
        {"((a|a)*)*$", as + "x", {}},
        {"(?:a|aa)*(0x[0-9a-f]+)", as + "0x1c4", at({0x1c4})},
        {"(?:\\w+\\s?)+(0x\\d+);", as + " 0x16;", at({0x16})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        TextPattern pattern;
        std::string why;
        ASSERT_TRUE(TextPattern::compile(c.pattern, pattern, why)) << why;
        EXPECT_EQ(c.found, addresses_on_line(c.line, &pattern));
    }
}

std::string own_elf()
{
    std::ifstream file("/proc/self/exe", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(CrashAddresses, AnElfIsReadForItsMachineAndCodeAndAnythingElseIsNotOne)
{
    const std::string bytes = own_elf();
    const ElfImage image = parse_elf(bytes);
    ASSERT_TRUE(image.is_elf);
    EXPECT_EQ(62, image.machine);  // x86-64: no firmware toolchain
    EXPECT_EQ("", addr2line_for_machine(image.machine));
    EXPECT_EQ("avr-addr2line", addr2line_for_machine(83));
    EXPECT_EQ("arm-none-eabi-addr2line", addr2line_for_machine(40));
    ASSERT_FALSE(image.code.empty());
    EXPECT_TRUE(image.holds_code(image.code[0].start));
    EXPECT_FALSE(image.holds_code(image.code[0].end + 0x100000000ull));
    // Cut anywhere, or not an ELF: never read past the bytes.
    for (const size_t kept : {size_t{0}, size_t{4}, size_t{52}, size_t{64}, bytes.size() / 2}) {
        SCOPED_TRACE(kept);
        const ElfImage cut = parse_elf(bytes.substr(0, kept));
        EXPECT_TRUE(!cut.is_elf || cut.code.size() <= image.code.size());
    }
    EXPECT_FALSE(parse_elf(std::string(200, 'x')).is_elf);
}

// A made-up addr2line: answers each address with a function named after it.
class FakeAddr2line : public ToolRunner {
public:
    bool run(const std::string& program, const std::vector<std::string>& arguments, std::string& output,
             std::string& why) override
    {
        runs.push_back(program);
        for (size_t i = 5; i < arguments.size(); ++i) {
            looked_up.push_back(arguments[i]);
            output += arguments[i] + "\nfn_" + arguments[i] + "\nsrc/main.c:" + std::to_string(i) + "\n";
        }
        why = "it broke";
        return !fails;
    }
    std::vector<std::string> runs;
    std::vector<std::string> looked_up;
    bool fails = false;
};

struct Decoding {
    explicit Decoding(const std::string& elf, const std::string& tool = "fake-addr2line",
                      const std::string& pattern = "")
        : decoder({elf, tool, pattern}, runner, "quorvel", kEnglishDecodeWords, [this](const std::string& line) { said += line; })
    {
    }
    FakeAddr2line runner;
    std::string said;
    AddressDecoder decoder;
};

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

TEST(CrashAddresses, OneRunForAPiecesNewAddressesNoneForThoseKnown)
{
    const uint64_t code = parse_elf(own_elf()).code[0].start;
    Decoding decoding("/proc/self/exe");
    ASSERT_TRUE(decoding.decoder.active()) << decoding.said;
    const std::string pc = "PC=" + hex(code + 0x10);
    const std::string lr = "LR=" + hex(code + 0x21);
    const auto shown = decoding.decoder.decode({pc + " " + lr, "no address", pc, "SP=0x7fff0000 PC=0xffffffff0"});
    ASSERT_EQ(4u, shown.size());
    EXPECT_EQ(1u, decoding.runner.runs.size());
    // The return address is looked up at the call before it.
    EXPECT_EQ((std::vector<std::string>{hex(code + 0x10), hex(code + 0x20)}), decoding.runner.looked_up);
    EXPECT_EQ((std::vector<std::string>{"  " + hex(code + 0x10) + ": fn_" + hex(code + 0x10) + " at src/main.c:5",
                                        "  " + hex(code + 0x21) + ": fn_" + hex(code + 0x20) + " at src/main.c:6"}),
              shown[0]);
    EXPECT_TRUE(shown[1].empty());
    EXPECT_EQ(1u, shown[2].size());
    EXPECT_TRUE(shown[3].empty()) << "outside the code";
    decoding.decoder.decode({pc, lr});
    EXPECT_EQ(1u, decoding.runner.runs.size()) << "known addresses are not looked up again";
    EXPECT_EQ("", decoding.said);
}

TEST(CrashAddresses, EachTroubleIsSaidOnceAndTheBuildIdIsChecked)
{
    Decoding missing("/nonexistent/fw.elf");
    EXPECT_FALSE(missing.decoder.active());
    EXPECT_EQ("quorvel: /nonexistent/fw.elf can't be read: addresses are not decoded\n", missing.said);
    EXPECT_TRUE(missing.decoder.decode({"PC=0x10"})[0].empty());

    bench::TempDir dir;
    // Never opened: a FIFO waits for a writer, a device may never end.
    ASSERT_EQ(0, mkfifo(dir.file("fw.fifo").c_str(), 0600));
    for (const std::string& elf : {dir.file("fw.fifo"), std::string("/dev/zero"), dir.path()}) {
        SCOPED_TRACE(elf);
        Decoding not_a_file(elf);
        EXPECT_FALSE(not_a_file.decoder.active());
        EXPECT_EQ("quorvel: " + elf + " can't be read: addresses are not decoded\n", not_a_file.said);
    }
    dir.write("fw.hex", ":00000001FF\n");
    Decoding foreign(dir.file("fw.hex"));
    EXPECT_EQ("quorvel: " + dir.file("fw.hex") + " is not an ELF file: addresses are not decoded\n", foreign.said);

    Decoding no_tool("/proc/self/exe", "");
    EXPECT_NE(std::string::npos, no_tool.said.find("no known addr2line (name one with --addr2line)"));

    const uint64_t code = parse_elf(own_elf()).code[0].start;
    Decoding broken("/proc/self/exe");
    broken.runner.fails = true;
    broken.decoder.decode({"PC=" + hex(code)});
    broken.decoder.decode({"PC=" + hex(code + 2)});
    EXPECT_EQ("quorvel: fake-addr2line could not run (it broke): addresses are not decoded from now on\n", broken.said);
    EXPECT_EQ(1u, broken.runner.runs.size());

    Decoding build("/proc/self/exe");
    build.decoder.decode({"qv build-id: 1a2b", "qv build-id: 1a2b\r", "[12:00:00.000] qv build-id: 1a2b"});
    EXPECT_EQ("quorvel: the board runs build 1a2b, but /proc/self/exe is build (none): the addresses decoded are "
              "not this firmware's\n",
              build.said);
}

TEST(CrashAddresses, ThePatternsAddressesAreDecodedAndABadOneDecodesNothing)
{
    const uint64_t code = parse_elf(own_elf()).code[0].start;
    Decoding decoding("/proc/self/exe", "fake-addr2line", "fault @ ([0-9a-f]+)");
    ASSERT_TRUE(decoding.decoder.active()) << decoding.said;
    const std::string address = hex(code + 0x30).substr(2);
    const auto shown = decoding.decoder.decode({"PC=" + hex(code) + " fault @ " + address});
    EXPECT_EQ((std::vector<std::string>{"  " + hex(code + 0x30) + ": fn_" + hex(code + 0x30) + " at src/main.c:5"}),
              shown[0]) << "the pattern's address, not the label's";

    Decoding bad("/proc/self/exe", "fake-addr2line", "(0x");
    EXPECT_FALSE(bad.decoder.active());
    EXPECT_EQ("quorvel: --addr-pattern \"(0x\" is not a regular expression: a ( with no ) after it at 4\n", bad.said);
}

// The decoded lines follow the board's line, ended as it was; the log keeps
// the board's bytes unless asked.
TEST(CrashAddresses, DecodedLinesFollowTheirLineOnTheConsoleAndTheLogOnlyWhenAsked)
{
    const uint64_t code = parse_elf(own_elf()).code[0].start;
    const std::string sent = "boot\r\nPC=" + hex(code) + "\r\nRA=" + hex(code + 9) + "\n";
    const std::string under_pc = "  " + hex(code) + ": fn_" + hex(code) + " at src/main.c:5\r\n";
    const std::string under_ra = "  " + hex(code + 9) + ": fn_" + hex(code + 8) + " at src/main.c:5\n";  // a run of its own
    for (const bool log_decoded : {false, true}) {
        SCOPED_TRACE(log_decoded);
        bench::TempDir dir;
        SessionLog log;
        ASSERT_TRUE(log.open(dir.file("board.log")));
        Settings settings;
        if (log_decoded) {
            settings.flags.insert(Flag::log_decoded);
        }
        struct Collect : Sink {
            void put(const uint8_t* bytes, size_t count) override { text.append(reinterpret_cast<const char*>(bytes), count); }
            std::string text;
        } console;
        struct Fixed : WallClock {
            TimeOfDay time_of_day() override { return {}; }
        } clock;
        Decoding decoding("/proc/self/exe");
        BoardViews views(settings, console, clock, log, nullptr, board_views(), &decoding.decoder);
        Pipeline pipeline;
        views.attach_to(pipeline);
        // Split inside the second line: its bytes go on at once, its decoding at its end.
        const size_t split = sent.find("RA=") + 2;
        pipeline.take(reinterpret_cast<const uint8_t*>(sent.data()), split, 0);
        EXPECT_EQ(sent.substr(0, sent.find("PC=")) + sent.substr(sent.find("PC="), sent.find("RA=") - sent.find("PC=")) +
                      under_pc + "RA",
                  console.text);
        pipeline.take(reinterpret_cast<const uint8_t*>(sent.data()) + split, sent.size() - split, 1);
        const std::string decoded = "boot\r\nPC=" + hex(code) + "\r\n" + under_pc + "RA=" + hex(code + 9) + "\n" + under_ra;
        EXPECT_EQ(decoded, console.text);
        EXPECT_EQ(log_decoded ? decoded : sent, dir.read("board.log"));
        EXPECT_EQ(2u, decoding.runner.runs.size());
    }
}

}  // namespace
