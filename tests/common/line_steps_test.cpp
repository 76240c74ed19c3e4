// The board's wires as steps: read from text, and run on a port whose every
// level change is stamped with the made-up clock's time.

#include "fake_terminal.h"
#include "settings/port_settings.h"
#include "terminal/line_steps.h"

#include <gtest/gtest.h>

namespace {

using Change = fake::Port::LineChange;

struct ReadCase {
    const char* text;
    const char* written;  // as line_steps_text gives it back; null: refused
    const char* why;      // the start of the refusal
};

TEST(LineSteps, AreReadAsWrittenOrRefusedWithTheStepNamed)
{
    const ReadCase cases[] = {
        {"dtr=on,wait=500,dtr=off", "dtr=on,wait=500,dtr=off", nullptr},
        {"DTR=1,RTS=0,Wait=0", "dtr=on,rts=off,wait=0", nullptr},
        {"rts=on,dtr=on,wait=100,dtr=off,wait=50,rts=off", "rts=on,dtr=on,wait=100,dtr=off,wait=50,rts=off", nullptr},
        {"wait=60000", "wait=60000", nullptr},
        {"", nullptr, "an empty step"},
        {"dtr=on,,dtr=off", nullptr, "an empty step"},
        {"dtr=on,", nullptr, "an empty step"},
        {"dtr=high", nullptr, "\"dtr=high\" is not a step"},
        {"cts=on", nullptr, "\"cts=on\" is not a step"},
        {"wait=60001", nullptr, "\"wait=60001\" is not a step"},
        {"wait=-5", nullptr, "\"wait=-5\" is not a step"},
        {"wait=10ms", nullptr, "\"wait=10ms\" is not a step"},
        {"dtr on", nullptr, "\"dtr on\" is not a step"},
    };
    for (const ReadCase& c : cases) {
        LineSteps steps{wait_step(7)};
        const std::string why = parse_line_steps(c.text, steps);
        if (c.written != nullptr) {
            EXPECT_EQ("", why) << c.text;
            EXPECT_EQ(c.written, line_steps_text(steps)) << c.text;
        } else {
            EXPECT_EQ(0u, why.rfind(c.why, 0)) << c.text << ": " << why;
            EXPECT_EQ("wait=7", line_steps_text(steps)) << "a refused text leaves the steps as they were: " << c.text;
        }
    }
}

TEST(LineSteps, RunInOrderAtTheirTimesWithTheReleaseWhereTheLastWaitEnds)
{
    fake::Timeline time;
    fake::Port port(time);
    LineSteps steps;
    ASSERT_EQ("", parse_line_steps("rts=on,dtr=on,wait=100,dtr=off,wait=50,rts=off", steps));
    std::vector<int64_t> released;
    time.advance_to(1000);
    EXPECT_TRUE(run_line_steps(port, time, steps, [&] { released.push_back(time.now()); }));
    const std::vector<Change> expected = {
        {1000, ModemLine::rts, true}, {1000, ModemLine::dtr, true}, {1100, ModemLine::dtr, false},
        {1150, ModemLine::rts, false}};
    EXPECT_EQ(expected, port.line_changes);
    EXPECT_EQ(std::vector<int64_t>{1150}, released) << "before the last level is let go";
    EXPECT_FALSE(port.modem_line(ModemLine::dtr));
    EXPECT_FALSE(port.modem_line(ModemLine::rts));
}

TEST(LineSteps, OnALineWithoutModemLinesEveryStepIsTriedAndTheWaitsPass)
{
    fake::Timeline time;
    fake::Port port(time);
    port.has_dtr = false;
    bool released = false;
    EXPECT_FALSE(run_line_steps(port, time, dtr_pulse(500, false), [&] { released = true; }));
    EXPECT_EQ(2u, port.line_changes.size());
    EXPECT_EQ(500, time.now());
    EXPECT_TRUE(released);
}

TEST(LineSteps, StepsWithoutAWaitReleaseAtTheirEnd)
{
    fake::Timeline time;
    fake::Port port(time);
    int released = 0;
    EXPECT_TRUE(run_line_steps(port, time, {set_step(ModemLine::rts, true)}, [&] { ++released; }));
    EXPECT_EQ(1, released);
    EXPECT_TRUE(port.modem_line(ModemLine::rts));
}

// The pulse goes away from where DTR rests, and comes back to it.
TEST(LineSteps, ThePulseLeavesDtrWhereItRests)
{
    EXPECT_EQ("dtr=on,wait=500,dtr=off", line_steps_text(dtr_pulse(500, false)));
    EXPECT_EQ("dtr=off,wait=120,dtr=on", line_steps_text(dtr_pulse(120, true)));
    PortSettings settings;
    EXPECT_EQ("dtr=on,wait=500,dtr=off", line_steps_text(reset_steps(settings, false)));
    settings.pulse_milliseconds = 80;
    EXPECT_EQ("dtr=off,wait=80,dtr=on", line_steps_text(reset_steps(settings, true)));
    ASSERT_EQ("", parse_line_steps("rts=on,wait=5,rts=off", settings.reset));
    settings.reset_given = true;
    EXPECT_EQ("rts=on,wait=5,rts=off", line_steps_text(reset_steps(settings, true))) << "asked steps, as written";
}

TEST(LineSteps, LevelsAndPulsesAreReadAsTheirOptionsTakeThem)
{
    bool on = false;
    EXPECT_TRUE(parse_line_level("on", on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(parse_line_level("0", on));
    EXPECT_FALSE(on);
    for (const char* refused : {"", "yes", "on,dtr=on", "onn"}) {
        EXPECT_FALSE(parse_line_level(refused, on)) << refused;
    }
    int milliseconds = 0;
    EXPECT_TRUE(parse_pulse("250", milliseconds));
    EXPECT_EQ(250, milliseconds);
    for (const char* refused : {"0", "", "60001", "5,dtr=on", "1.5"}) {
        EXPECT_FALSE(parse_pulse(refused, milliseconds)) << refused;
    }
    EXPECT_EQ(250, milliseconds);
}

}  // namespace
