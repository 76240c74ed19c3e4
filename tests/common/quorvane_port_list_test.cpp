// quorvane --list's text: the present ports in counting order, each once,
// with its adapter's name where Windows gives one.

#include "com_port_text.h"

#include <gtest/gtest.h>

namespace {

TEST(QuorvanePortList, EachPresentPortOnceInCountingOrderWithItsAdapter)
{
    struct Case {
        const char* what;
        std::vector<ComPort> ports;
        std::string text;
    };
    const Case cases[] = {
        {"none", {}, "Nenhuma porta COM encontrada\n"},
        {"a built-in port and two adapters",
         {{"COM10", "USB-SERIAL CH340 (COM10)"}, {"COM1", "Communications Port (COM1)"}, {"COM5", "USB Serial Port (COM5)"}},
         "Portas COM:\n  COM1 (Communications Port)\n  COM5 (USB Serial Port)\n  COM10 (USB-SERIAL CH340)\n"},
        // Under wine, or a driver that gives no name: the port alone.
        {"no friendly names", {{"COM2", ""}, {"COM1", ""}}, "Portas COM:\n  COM1\n  COM2\n"},
        // A name that does not end with the port is shown whole.
        {"a name of its own", {{"COM3", "Arduino Uno"}}, "Portas COM:\n  COM3 (Arduino Uno)\n"},
        {"a port seen twice keeps its name", {{"COM4", ""}, {"COM4", "Bluetooth link (COM4)"}},
         "Portas COM:\n  COM4 (Bluetooth link)\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, com_port_list_text(c.ports)) << c.what;
    }
}

}  // namespace
