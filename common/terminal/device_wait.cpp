#include "terminal/device_wait.h"

#include "terminal/command_keys.h"
#include "terminal/terminal_actions.h"

#include <cstdint>

namespace {

constexpr size_t kKeyChunk = 16;

// The keys typed meanwhile go nowhere; whether the quit key was among them.
// A console that has gone quits too: nobody is there to wait for.
bool quit_typed(Console& console, CommandKeys& commands, int command_key)
{
    uint8_t keys[kKeyChunk];
    bool quit = false;
    long count = console.read_keys(keys, sizeof keys);
    for (; count > 0; count = console.read_keys(keys, sizeof keys)) {
        for (long i = 0; i < count; ++i) {
            if (command_key < 0) {
                quit = keys[i] == kCtrlX;
                continue;
            }
            const CommandKeys::Sorted sorted = commands.take(keys[i]);
            quit = quit || sorted.quits();
        }
    }
    return quit || (count != kNothingNow && count < 0);
}

}  // namespace

DeviceWait wait_for_device(Console* keyboard, Waiter& waiter, Clock& clock, int command_key,
                           const std::function<bool()>& present)
{
    CommandKeys commands(command_key);
    for (;;) {
        const int64_t next_look = clock.now() + LineWatch::kLookEveryMilliseconds;
        while (clock.now() < next_look) {
            if (keyboard == nullptr) {
                clock.sleep(milliseconds_until(next_look, clock.now()));
                break;
            }
            Events wanted;
            wanted.keys = true;
            const Events ready = waiter.wait(wanted, milliseconds_until(next_look, clock.now()));
            if (ready.keys && quit_typed(*keyboard, commands, command_key)) {
                return DeviceWait::kQuit;
            }
        }
        if (present()) {
            return DeviceWait::kThere;
        }
    }
}
