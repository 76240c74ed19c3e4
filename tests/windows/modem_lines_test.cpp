// quorvane.exe's DTR and RTS as the modem recorder sees them under wine: the
// levels asked for after the open, the pulse's length, a reset given as
// steps on Ctrl-R, and nothing dropped at exit.

#include "quorvane_session.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <thread>

using namespace std::chrono;

namespace {

std::string shown(const std::vector<bench::ModemEvent>& events)
{
    std::string text;
    for (const bench::ModemEvent& event : events) {
        if (event.change == "SET" || event.change == "CLR") {
            const int bits = event.bits;
            text += std::string(event.set ? "+" : "-") + ((bits & TIOCM_DTR) != 0 ? "DTR" : "") +
                    ((bits & TIOCM_RTS) != 0 ? "RTS" : "") + " ";
        }
    }
    return text;
}

long long ms_between(const bench::ModemEvent& from, const bench::ModemEvent& to)
{
    return duration_cast<milliseconds>(to.when - from.when).count();
}

std::vector<bench::ModemEvent> record_of(const wine::Quorvane& quorvane)
{
    return bench::read_modem_record(quorvane.modem_record_path());
}

// Waits until the record holds `count` level changes.
bool wait_changes(const wine::Quorvane& quorvane, size_t count)
{
    const auto deadline = steady_clock::now() + wine::kStepTimeout;
    for (;;) {
        size_t changes = 0;
        for (const bench::ModemEvent& event : record_of(quorvane)) {
            changes += event.change == "SET" || event.change == "CLR" ? 1 : 0;
        }
        if (changes >= count) {
            return true;
        }
        if (steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
}

using ModemLinesTest = QuorvaneSession;

TEST_F(ModemLinesTest, LevelsAfterTheOpenAndAShorterPulseFromThem)
{
    wine::Quorvane quorvane(dir, {{"--dtr", "on", "--rts", "on", "--pulse", "100", "--keep-lines"}});
    ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout)) << quorvane.run().out() << quorvane.run().err();
    ASSERT_TRUE(wait_changes(quorvane, 4)) << shown(record_of(quorvane));
    quit(quorvane);
    const std::vector<bench::ModemEvent> all = record_of(quorvane);
    // Wine sets both lines in one call when they change together.
    const std::string changes = shown(all);
    EXPECT_TRUE(changes == "+DTRRTS -DTR +DTR " || changes == "+DTR +RTS -DTR +DTR ") << changes;
    ASSERT_GE(all.size(), 2u);
    EXPECT_NEAR(100, ms_between(all[all.size() - 2], all.back()), 10) << "the pulse lasts --pulse MS";
}

TEST_F(ModemLinesTest, CtrlRRunsTheResetsSteps)
{
    wine::Quorvane quorvane(dir, {{"--attach", "--reset", "rts=on,dtr=on,wait=150,dtr=off,wait=50,rts=off"}});
    start(quorvane);
    quorvane.run().type("\x12");
    ASSERT_TRUE(wait_changes(quorvane, 4)) << shown(record_of(quorvane));
    quit(quorvane);
    const std::vector<bench::ModemEvent> all = record_of(quorvane);
    ASSERT_EQ("+RTS +DTR -DTR -RTS ", shown(all));
    EXPECT_NEAR(150, ms_between(all[1], all[2]), 10);
    EXPECT_NEAR(50, ms_between(all[2], all[3]), 10);
}

}  // namespace

namespace {

// --wait: COM2 is not there at the start; once its link leads to a board it
// is opened, its banner printed, and the keys reach it.
TEST_F(ModemLinesTest, APortNotThereYetIsWaitedFor)
{
    bench::SimBoard late;
    std::unique_ptr<wine::PortLink> com2 = std::make_unique<wine::PortLink>(2, "");
    wine::Quorvane quorvane(dir, {{"COM2", "--wait", "--attach"}});
    ASSERT_TRUE(quorvane.run().wait_err("quorvane: COM2 n\xE3o est\xE1 a\xED; esperando (Ctrl-X sai)\r\n",
                                        wine::kStartTimeout))
        << quorvane.run().err() << quorvane.run().out();
    com2.reset();  // its link goes with it
    com2 = std::make_unique<wine::PortLink>(2, late.port_path());
    ASSERT_TRUE(quorvane.run().wait_out("Terminal COM2 9600baud\r\n", wine::kStepTimeout))
        << quorvane.run().out() << quorvane.run().err();
    quorvane.run().type("x");
    ASSERT_TRUE(late.wait_for("x", wine::kStepTimeout)) << late.received();
    quorvane.run().type("\x18");
    EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
}

}  // namespace
