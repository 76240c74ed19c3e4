// How the board's bytes look with timestamps and in the hex view.

#include "views/hex_view.h"
#include "views/line_stamps.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string stamp(LineStamps& stamps, const std::string& bytes, TimeOfDay now)
{
    return stamps.stamp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now);
}

std::string show(HexView& view, const std::string& bytes)
{
    return view.show(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(LineStamps, EachLineIsHeadedByTheTimeItsFirstByteCame)
{
    LineStamps stamps;
    const TimeOfDay nine{9, 5, 7, 42};
    const TimeOfDay later{23, 59, 59, 999};
    EXPECT_EQ(format_stamp(nine), "[09:05:07.042] ");
    EXPECT_EQ(stamp(stamps, "boot\r\nready", nine), "[09:05:07.042] boot\r\n[09:05:07.042] ready");
    // The rest of a line gets no stamp; the line after it gets the time it began.
    EXPECT_EQ(stamp(stamps, "!\n", later), "!\n");
    EXPECT_EQ(stamp(stamps, "", later), "");
    EXPECT_EQ(stamp(stamps, "\n\nx", later), "[23:59:59.999] \n[23:59:59.999] \n[23:59:59.999] x");
    // A lone CR does not begin a line: the board may be redrawing it.
    EXPECT_EQ(stamp(stamps, "\r50%\r", nine), "\r50%\r");
}

// The other formats: the time since the program began, since the last line
// began (the first line +0.000), and ISO 8601 with the date.
TEST(LineStamps, EachFormatReadsAsItsName)
{
    const TimeOfDay first{.hours = 9, .minutes = 5, .seconds = 7, .milliseconds = 42, .year = 2027, .month = 1,
                          .day = 4, .steady_milliseconds = 3723004};
    TimeOfDay second = first;
    second.steady_milliseconds += 1250;
    LineStamps since_start(StampFormat::since_start);
    EXPECT_EQ("[+1:02:03.004] a\n[+1:02:03.004] b", stamp(since_start, "a\nb", first));
    LineStamps since_line(StampFormat::since_line);
    EXPECT_EQ("[+0.000] a\n", stamp(since_line, "a\n", first));
    EXPECT_EQ("[+1.250] b\n", stamp(since_line, "b\n", second));
    LineStamps iso(StampFormat::iso);
    EXPECT_EQ("[2027-01-04T09:05:07.042] a", stamp(iso, "a", first));
}

TEST(HexView, FullLinesShowOffsetHexAndCharacters)
{
    HexView view;
    const std::string bytes("\xE0" "A\x07" "cfg.txt\n\x00\xFF" "0123456789", 21);
    EXPECT_EQ(show(view, bytes),
              "00000000  e0 41 07 63 66 67 2e 74  78 74 0a 00 ff 30 31 32  |.A.cfg.txt...012|\n"
              "00000010  33 34 35 36 37");
    // Padded so that the characters stand where a full line has them.
    EXPECT_EQ(view.finish_line(), std::string(11 * 3 + 1 + 2, ' ') + "|34567|\n");
    EXPECT_EQ(view.finish_line(), "");
    // After a pause the next byte begins a line of its own, at its offset.
    EXPECT_EQ(show(view, "abcdefghi"), "00000015  61 62 63 64 65 66 67 68  69");
    EXPECT_EQ(view.finish_line(), std::string(7 * 3 + 2, ' ') + "|abcdefghi|\n");
}

TEST(HexView, BytesShowAsTheyComeWhateverTheSplit)
{
    HexView whole;
    HexView split;
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes += static_cast<char>(value);
    }
    std::string pieces;
    for (size_t at = 0; at < bytes.size(); at += 7) {
        pieces += show(split, bytes.substr(at, 7));
    }
    EXPECT_EQ(pieces, show(whole, bytes));
    EXPECT_EQ(split.finish_line(), "");  // 256 bytes fill 16 lines exactly
    EXPECT_NE(pieces.find("000000f0  f0 f1 f2 f3 f4 f5 f6 f7  f8 f9 fa fb fc fd fe ff  |................|\n"),
              std::string::npos);
    EXPECT_NE(pieces.find("00000040  40 41 42 43 44 45 46 47  48 49 4a 4b 4c 4d 4e 4f  |@ABCDEFGHIJKLMNO|\n"),
              std::string::npos);
}

}  // namespace
