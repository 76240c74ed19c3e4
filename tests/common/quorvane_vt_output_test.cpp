// quorvane's console turned to VT processing: the calls it makes on each
// kind of console, what it says, and the mode put back at the end.

#include "vt_output.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kProcessedOutput = 0x0001, kWrapAtEol = 0x0002;

// A console's output mode, and every mode quorvane asked it for.
class FakeConsole : public OutputModeCalls {
public:
    bool get_mode(uint32_t& got) override
    {
        got = mode;
        return is_console;
    }
    bool set_mode(uint32_t asked) override
    {
        asked_for.push_back(asked);
        if (!takes_vt && (asked & VtOutputMode::kProcessing) != 0) {
            return false;
        }
        mode = asked;
        return true;
    }
    bool is_console = true;
    bool takes_vt = true;
    uint32_t mode = kProcessedOutput | kWrapAtEol;
    std::vector<uint32_t> asked_for;
};

TEST(QuorvaneVtOutput, TurnedOnWhereTheConsoleHasItAndPutBackAtTheEnd)
{
    struct Case {
        const char* name;
        bool is_console;
        bool takes_vt;
        uint32_t mode;
        VtOutput result;
        std::vector<uint32_t> asked_for;  // turn_on, then restore
        uint32_t mode_at_end;
    };
    const uint32_t plain = kProcessedOutput | kWrapAtEol;
    const uint32_t vt = plain | VtOutputMode::kProcessing;
    const Case cases[] = {
        {"Windows 10", true, true, plain, VtOutput::kTurnedOn, {vt, plain}, plain},
        {"already on (Windows Terminal)", true, true, vt, VtOutput::kAlreadyOn, {}, vt},
        {"an older console", true, false, plain, VtOutput::kUnavailable, {vt}, plain},
        {"output to a file", false, true, 0, VtOutput::kNotAConsole, {}, 0},
    };
    for (const Case& c : cases) {
        FakeConsole console;
        console.is_console = c.is_console;
        console.takes_vt = c.takes_vt;
        console.mode = c.mode;
        {
            VtOutputMode vt_mode(console);
            EXPECT_EQ(vt_mode.turn_on(), c.result) << c.name;
            vt_mode.restore();
            vt_mode.restore();  // once is what it takes
        }
        EXPECT_EQ(console.asked_for, c.asked_for) << c.name;
        EXPECT_EQ(console.mode, c.mode_at_end) << c.name;
    }
}

}  // namespace
