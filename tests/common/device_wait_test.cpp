// A device that is not there at the start, waited for on the made-up clock:
// looked for twice a second, said once, given up on at the quit key.

#include "fake_terminal.h"
#include "terminal/device_wait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Wait {
    fake::Timeline time;
    fake::Port port{time};
    fake::Console console{true};
    fake::Waiter waiter{time, port, console};
    std::vector<int64_t> looks;
    int64_t plugged_at = INT64_MAX;

    DeviceWait run(int command_key, bool keys_too = true)
    {
        port.close();  // nothing there yet: the wait is on the keyboard alone
        return wait_for_device(keys_too ? &console : nullptr, waiter, time, command_key, [this] {
            looks.push_back(time.now());
            return time.now() >= plugged_at;
        });
    }
};

TEST(DeviceWait, IsLookedForTwiceASecondUntilItIsThere)
{
    Wait wait;
    wait.plugged_at = 1200;
    wait.time.at(300, [&wait] { wait.console.types("abc"); });
    EXPECT_EQ(DeviceWait::kThere, wait.run(-1));
    EXPECT_EQ((std::vector<int64_t>{500, 1000, 1500}), wait.looks) << "keys typed meanwhile do not hurry it";
    EXPECT_EQ("", wait.port.received) << "the keys went nowhere";
    EXPECT_FALSE(wait.console.has_keys()) << "they were read";
}

TEST(DeviceWait, TheQuitKeyGivesUp)
{
    struct Case {
        const char* what;
        int command_key;
        std::string typed;
        bool keys_too;
        DeviceWait ends;
        int64_t at;
    };
    const Case cases[] = {
        {"Ctrl-X typed last", -1, "ab\x18", true, DeviceWait::kQuit, 700},
        {"Ctrl-X with more after it", -1, "\x18z", true, DeviceWait::kThere, 2000},
        {"the command key's q", 0x14, "\x14q", true, DeviceWait::kQuit, 700},
        {"Ctrl-X is the board's with a command key", 0x14, "\x18", true, DeviceWait::kThere, 2000},
        {"no keyboard: the keys are not read", -1, "\x18", false, DeviceWait::kThere, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wait wait;
        wait.plugged_at = 2000;
        wait.time.at(700, [&wait, &c] { wait.console.types(c.typed); });
        EXPECT_EQ(c.ends, wait.run(c.command_key, c.keys_too));
        EXPECT_EQ(c.at, wait.time.now());
    }
}

}  // namespace
