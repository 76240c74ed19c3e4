// The serial devices quorvel lists, from a made-up /dev.

#include "device_list.h"
#include "port_list.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(PortList, ByIdLinksWithTheirDevicesThenUsbThenAcmInCountingOrder)
{
    bench::TempDir dev;
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyUSB0", "ttyACM1", "ttyACM0", "ttyS0", "tty0", "null"}) {
        dev.write(name, "");
    }
    mkdir(dev.file("serial").c_str(), 0755);
    mkdir(dev.file("serial/by-id").c_str(), 0755);
    ASSERT_EQ(0, symlink("../../ttyUSB2", dev.file("serial/by-id/usb-FTDI_FT232R_A1-if00-port0").c_str()));
    ASSERT_EQ(0, symlink("../../ttyACM0", dev.file("serial/by-id/usb-Arduino_Uno_75-if00").c_str()));
    ASSERT_EQ(0, symlink("../../ttyUSB9", dev.file("serial/by-id/usb-gone-if00").c_str()));

    const std::string d = dev.path();
    EXPECT_EQ("Serial devices:\n"
              "  " + d + "/serial/by-id/usb-Arduino_Uno_75-if00 -> " + d + "/ttyACM0\n"
              "  " + d + "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0 -> " + d + "/ttyUSB2\n"
              "  " + d + "/serial/by-id/usb-gone-if00 -> (nothing)\n"
              "  " + d + "/ttyUSB0\n"
              "  " + d + "/ttyUSB2\n"
              "  " + d + "/ttyUSB10\n"
              "  " + d + "/ttyACM0\n"
              "  " + d + "/ttyACM1\n",
              serial_device_list(d));
}

TEST(PortList, NoneSaysWhereItLooked)
{
    bench::TempDir dev;
    dev.write("ttyS0", "");
    const std::string d = dev.path();
    EXPECT_EQ("No serial device in " + d + "/serial/by-id, " + d + "/ttyUSB* or " + d + "/ttyACM*\n",
              serial_device_list(d));
}

TEST(PortList, NamesAreInCountingOrder)
{
    struct Case {
        const char* a;
        const char* b;
        bool before;
    };
    const Case cases[] = {
        {"COM2", "COM10", true}, {"COM10", "COM2", false}, {"COM3", "COM3", false}, {"COM", "COM1", true},
        {"ttyACM9", "ttyUSB0", true}, {"ttyUSB1", "ttyUSB1a", true}, {"x09", "x9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(c.before, comes_before(c.a, c.b));
    }
}

}  // namespace
