#include "loaders/loaders.h"

#include "loaders/protocols.h"

namespace {

// The Arduino auto-reset: DTR (and RTS, for adapters that bring out only that
// one) asserted briefly; the board's 100 nF capacitor turns the edge into a
// reset pulse, and a board wired to the line's level resets on it too. The
// capacitor, through the 10 kOhm pull-up, has settled from any earlier edge
// within a few milliseconds: 10 ms dropped is enough before the new edge.
constexpr const char* kArduinoReset = "dtr=off,rts=off,wait=10,dtr=on,rts=on,wait=10,dtr=off,rts=off";

// An STM32 adapter: RTS asserted holds BOOT0 high, DTR asserted holds NRST
// low. Reset with BOOT0 high starts the system bootloader; BOOT0 goes low
// again afterwards, so that the next reset starts the application.
constexpr const char* kStm32Entry = "rts=on,dtr=on,wait=100,dtr=off,wait=100";
constexpr const char* kStm32Leave = "rts=off";

}  // namespace

const std::vector<LoaderKind>& loader_kinds()
{
    static const std::vector<LoaderKind> kinds = {
        {.name = "line",
         .boards = "the board kit's bootloader: the HEX file line by line",
         .entry = "",
         .leave = "",
         .rate = 0,
         .parity = Parity::none,
         .make = nullptr},
        {.name = "stk500v1",
         .boards = "optiboot, ATmegaBOOT (Uno, Nano, Pro Mini, Duemilanove)",
         .entry = kArduinoReset,
         .leave = "",
         .rate = 115200,
         .parity = Parity::none,
         .make = make_stk500v1},
        {.name = "stk500v2",
         .boards = "the Mega 2560's stk500v2 bootloader",
         .entry = kArduinoReset,
         .leave = "",
         .rate = 115200,
         .parity = Parity::none,
         .make = make_stk500v2},
        {.name = "stm32",
         .boards = "the STM32 system bootloader over a USART",
         .entry = kStm32Entry,
         .leave = kStm32Leave,
         .rate = 115200,
         .parity = Parity::even,
         .make = make_stm32},
    };
    return kinds;
}

const LoaderKind* loader_named(const std::string& name)
{
    for (const LoaderKind& kind : loader_kinds()) {
        if (name == kind.name) {
            return &kind;
        }
    }
    return nullptr;
}

std::string loader_names()
{
    std::string names;
    for (const LoaderKind& kind : loader_kinds()) {
        names += (names.empty() ? "" : ", ") + std::string(kind.name);
    }
    return names;
}
