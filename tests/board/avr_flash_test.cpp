// The ATmega328P as a firmware author flashes it: time that holds while the
// firmware sleeps, the kit's bootloader writing flash through quorvel's
// upload, and the kit built as an Arduino library. All run in
// quorvel-avrboard against the real quorvel.

#include "emulated_board.h"

#include <chrono>

using namespace emulated;
using Clock = std::chrono::steady_clock;

// A firmware that sleeps between timer interrupts counts a second in one
// compare or in a thousand; either way its tick is a wall-clock second.
TEST_F(EmulatedBoard, SleepingFirmwareTicksWithTheWallClock)
{
    const struct {
        const char* elf;
        const char* timer;
    } cases[] = {{AVR_TICK_1HZ_ELF, "1 Hz"}, {AVR_TICK_1KHZ_ELF, "1 kHz"}};
    for (const auto& tick : cases) {
        SCOPED_TRACE(tick.timer);
        start(tick.elf, {});
        ASSERT_TRUE(console_shows("tick 1\n", seconds(5))) << run->console();
        const Clock::time_point first = Clock::now();
        ASSERT_TRUE(console_shows("tick 4\n", seconds(5))) << run->console();
        const double measured = std::chrono::duration<double>(Clock::now() - first).count();
        EXPECT_NEAR(3.0, measured, 3.0 * 0.02) << run->console();
        EXPECT_EQ(0, quit());
        run.reset();
        board.reset();
    }
}
