// What envia_hex returns, which quorvane never shows: the probe runs one
// upload through AbreComm's port and prints the result.

#include "quorvane_run.h"

#include <gtest/gtest.h>

using namespace std::chrono;
using bench::LineLoader;
using bench::SimBoard;
using bench::TempDir;
using wine::PortLink;
using wine::Quorvane;

namespace {

const std::string kData = ":10000000000102030405060708090A0B0C0D0E0F78\r\n";
const std::string kEnd = ":00000001FF\r\n";

std::string kNotARecordWords(int line)
{
    return "quorvane: a linha " + std::to_string(line) +
           " n\xE3o \xE9 registro (n\xE3o come\xE7" "a com \":\"): o resto do arquivo n\xE3o foi enviado\r\n";
}

struct ResultCase {
    const char* name;
    std::string file;  // "" for none at all
    std::vector<std::string> replies;
    std::string sent;
    int result;
    std::string error;
};

TEST(EnviaHex, ReturnsZeroWhenTheUploadComesToAnEndAndMinusOneWhenItFails)
{
    const ResultCase cases[] = {
        {"accepted to the end record", kData + kEnd, {"."}, kData + kEnd, 0, ""},
        {"end of the file without end record", kData, {"."}, kData, 0, ""},
        {"blank first line", "\r\n", {"."}, "", 0, kNotARecordWords(1)},
        {"answer other than a dot", kData + kEnd, {"?"}, kData, 0,
         "quorvane: a placa respondeu \"?\" em vez de \".\": o resto do arquivo n\xE3o foi enviado\r\n"},
        {"answer E, told with its line", kData + kEnd, {"E"}, kData, 0, "1 linha respondida E: 1\r\n"},
        {"line that isn't a record", kData + "x\r\n" + kEnd, {"."}, kData, 0, kNotARecordWords(2)},
        {"no such file", "", {"."}, "", -1, "app.hex: arquivo ou pasta n\xE3o existe\r\n"},
        {"silent board", kData + kEnd, {}, kData, -1, "N\xE3o responde...\r\n"},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimBoard board;
        PortLink com1(1, board.port_path());
        board.run(std::make_shared<LineLoader>(c.replies));
        TempDir dir;
        if (!c.file.empty()) {
            dir.write("app.hex", c.file);
        }
        Quorvane probe(dir, {{"COM1", "app.hex"}, false, ENVIA_HEX_PROBE_EXE});
        ASSERT_EQ(0, probe.run().wait_exit(milliseconds(60000))) << probe.run().err();
        const std::string out = probe.run().out();
        const std::string tail = "envia_hex returned " + std::to_string(c.result) + "\r\n";
        EXPECT_EQ(tail, out.substr(out.size() - std::min(out.size(), tail.size()))) << out;
        EXPECT_EQ(c.error, probe.run().err());
        EXPECT_EQ(c.sent, board.received());
    }
}

}  // namespace
