// Characters and escape sequences cut between two reads of the line reach
// the console whole; what can't be the rest of one goes at once, and nothing
// is held for ever.

#include "views/board_views.h"
#include "views/whole_characters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each write the console got, as it got it.
class Writes : public Sink {
public:
    void put(const uint8_t* bytes, size_t count) override
    {
        writes.emplace_back(reinterpret_cast<const char*>(bytes), count);
    }
    size_t room() const override { return limit; }
    std::string all() const
    {
        std::string joined;
        for (const std::string& write : writes) {
            joined += write;
        }
        return joined;
    }
    std::vector<std::string> writes;
    size_t limit = kNoLimit;
};

void put(Sink& sink, const std::string& bytes)
{
    sink.put(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Texts made of units that a console must get whole; plain ASCII may be cut
// anywhere, so each of its bytes is a unit of its own.
struct WholeCase {
    const char* name;
    std::vector<std::string> units;
};

const WholeCase kWholeCases[] = {
    {"utf8 of two, three and four bytes", {"N", "\xC3\xA3", "o ", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\r\n"}},
    {"bash's prompt", {"\x1B[?2004h", "u@h:~$ ", "\x1B[?2004l", "\r\n"}},
    {"colours of ls", {"\x1B[0m", "\x1B[01;34m", "bin", "\x1B[0m", "  ", "a\xC3\xA7\xC3\xA3o", "\r\n"}},
    {"window titles", {"\x1B]0;u@h: ~/src\x07", "x", "\x1B]2;t\x1B\\", "y"}},
    {"charset, keypad and cursor saves", {"\x1B(B", "\x1B=", "\x1B" "7", "z", "\x1B" "8"}},
};

// Cut at every byte: each write ends where a unit ends, and together the
// writes are the text, byte for byte.
TEST(WholeCharacters, EveryCutPointGivesWholeWrites)
{
    for (const WholeCase& c : kWholeCases) {
        std::string text;
        std::vector<size_t> ends{0};
        for (const std::string& unit : c.units) {
            const bool whole_unit = static_cast<unsigned char>(unit[0]) >= 0x80 || unit[0] == '\x1B';
            for (size_t i = 0; i < unit.size(); ++i) {
                text += unit[i];
                if (!whole_unit || i + 1 == unit.size()) {
                    ends.push_back(text.size());
                }
            }
        }
        for (size_t cut = 1; cut < text.size(); ++cut) {
            Writes console;
            WholeCharacters whole(console);
            put(whole, text.substr(0, cut));
            put(whole, text.substr(cut));
            EXPECT_EQ(console.all(), text) << c.name << ", cut at " << cut;
            EXPECT_FALSE(whole.waits_for_pause()) << c.name << ", cut at " << cut;
            size_t at = 0;
            for (const std::string& write : console.writes) {
                at += write.size();
                EXPECT_NE(std::find(ends.begin(), ends.end(), at), ends.end())
                    << c.name << ", cut at " << cut << ": a write ends inside a unit, at " << at;
            }
        }
    }
}

// What the held bytes turn out to be part of: not a character after all
// (the bytes go at once, as they are), or a sequence too long to wait for.
struct LetGoCase {
    const char* name;
    std::string first;
    std::string second;
};

const LetGoCase kLetGoCases[] = {
    {"a lead byte then ASCII", "ab\xC3", "A"},
    {"a lead byte then another lead", "\xE2\x82", "\xC3\xA9"},
    {"a control byte inside a CSI", "\x1B[1", "\x08"},
    {"an OSC longer than is held", "\x1B]0;", std::string(WholeCharacters::kMostHeld, 'x')},
};

TEST(WholeCharacters, BytesThatEndNothingGoAtOnceUnchanged)
{
    for (const LetGoCase& c : kLetGoCases) {
        Writes console;
        WholeCharacters whole(console);
        put(whole, c.first);
        put(whole, c.second);
        EXPECT_EQ(console.all(), c.first + c.second) << c.name;
        EXPECT_FALSE(whole.waits_for_pause()) << c.name;
    }
}

TEST(WholeCharacters, APauseLetsGoWhatIsHeldAndTheRoomLeavesSpaceForIt)
{
    Writes console;
    WholeCharacters whole(console);
    put(whole, "ready \xE2\x82");
    EXPECT_EQ(console.all(), "ready ");
    EXPECT_TRUE(whole.waits_for_pause());
    console.limit = 10;
    EXPECT_EQ(whole.room(), 8u);  // the two held bytes go out with the next
    whole.pause();
    EXPECT_EQ(console.all(), "ready \xE2\x82");
    EXPECT_FALSE(whole.waits_for_pause());
    console.limit = 1;
    put(whole, "\x1B");
    EXPECT_EQ(whole.room(), 0u);
}

TEST(WholeCharacters, TheBoardsBytesAfterATimeOnThePipeline)
{
    Writes console;
    Settings settings;
    SessionLog log;
    class Noon : public WallClock {
        TimeOfDay time_of_day() override { return {12, 0, 0, 0}; }
    } noon;
    BoardViews views(settings, console, noon, log, nullptr);
    Pipeline pipeline;
    views.attach_to(pipeline);
    const std::string cut = "\x1B[01;3";
    pipeline.take(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), 1000);
    EXPECT_EQ(console.all(), "");
    pipeline.time_passes(1000 + Pipeline::kPauseMilliseconds - 1);
    EXPECT_EQ(console.all(), "");
    pipeline.time_passes(1000 + Pipeline::kPauseMilliseconds);
    EXPECT_EQ(console.all(), cut);
}

}  // namespace
