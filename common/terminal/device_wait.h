#pragma once
// A device that is not there at the start (a board not plugged in yet) is
// waited for as one that went away is: said once, looked for twice a second
// with nothing done in between, the keys read meanwhile and dropped, but
// for the quit key, which gives up.

#include "terminal/terminal_io.h"

#include <functional>
#include <string>

enum class DeviceWait { kThere, kQuit };

// Looks for the device every 500 ms until `present` says it is there.
// With a `keyboard` the keys are read meanwhile (on `waiter`) and dropped:
// the quit key, Ctrl-X typed last or with a command key (>= 0) that key and
// q, gives up. Without one, the time between looks is slept.
DeviceWait wait_for_device(Console* keyboard, Waiter& waiter, Clock& clock, int command_key,
                           const std::function<bool()>& present);
