#include "command_line.h"
#include "extencao.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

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

Settings read(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "quorvel");
    return read_command_line(static_cast<int>(arguments.size()), arguments.data());
}

TEST(CommandLine, EachArgumentIsARateADeviceOrTheUploadFile)
{
    struct Case {
        std::vector<const char*> arguments;
        std::string device;
        int rate;
        std::string file;
    };
    const Case cases[] = {
        {{}, "/dev/ttyUSB0", -1, ""},
        {{"/dev/ttyACM0", "b=115200", "app.hex"}, "/dev/ttyACM0", 115200, "app.hex"},
        {{"app.ihx", "b=9600", "/dev/ttyS1"}, "/dev/ttyS1", 9600, "app.ihx"},
        {{"b=abc"}, "/dev/ttyUSB0", 0, ""},
        {{"b=57600x"}, "/dev/ttyUSB0", 57600, ""},
        {{"b=-5"}, "/dev/ttyUSB0", -5, ""},
        {{"baud=9600"}, "/dev/ttyUSB0", -1, "baud=9600"},
        {{"ttyS0"}, "/dev/ttyUSB0", -1, "ttyS0"},
        {{"/dev/a", "/dev/b", "one.hex", "two.hex", "b=1", "b=2"}, "/dev/b", 2, "two.hex"},
        {{"dev/ttyUSB1"}, "/dev/ttyUSB0", -1, "dev/ttyUSB1"},
    };
    for (const Case& c : cases) {
        const Settings settings = read(c.arguments);
        SCOPED_TRACE(c.arguments.empty() ? "none" : c.arguments.front());
        EXPECT_EQ(c.device, settings.device);
        EXPECT_EQ(c.rate, settings.rate);
        EXPECT_EQ(c.file, settings.upload_file);
    }
}

}  // namespace
