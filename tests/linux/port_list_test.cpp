// The serial devices quorvel lists, from a made-up /dev.

#include "settings/device_list.h"
#include "port_list.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A made-up machine: /dev with its links, and the part of /sys that says what
// is behind each tty.
class Machine {
public:
    Machine()
    {
        make("dev/serial/by-id");
        make("dev/serial/by-path");
        make("sys/class/tty");
        make("sys/bus/usb-serial/drivers/ftdi_sio");
        make("sys/bus/usb/drivers/cdc_acm");
        make("sys/bus/serial-base/drivers/port");
        make("sys/bus/serial-base/drivers/ctrl");
        make("sys/bus/pnp/drivers/serial");
        make("sys/bus/amba/drivers/uart-pl011");
    }
    std::string dev() const { return root_.file("dev"); }
    std::string sys() const { return root_.file("sys"); }

    void make(const std::string& dir) const { root_.make_dirs(dir); }
    void link(const std::string& target, const std::string& name) const
    {
        ASSERT_EQ(0, symlink(target.c_str(), root_.file(name).c_str())) << name;
    }
    void write(const std::string& name, const std::string& text) const { root_.write(name, text + "\n"); }

    // A tty in /dev and in sys/class/tty, its device at `device` (under
    // sys/devices) with `driver` there.
    void tty(const std::string& name, const std::string& device, const std::string& driver) const
    {
        root_.write("dev/" + name, "");
        make("sys/devices/" + device);
        make("sys/class/tty/" + name);
        link(root_.file("sys/devices/" + device), "sys/class/tty/" + name + "/device");
        if (!driver.empty()) {
            link(root_.file("sys/bus/" + driver), "sys/devices/" + device + "/driver");
        }
    }
    void usb(const std::string& device, const std::string& vendor, const std::string& product,
             const std::string& maker, const std::string& name, const std::string& serial) const
    {
        write("sys/devices/" + device + "/idVendor", vendor);
        write("sys/devices/" + device + "/idProduct", product);
        write("sys/devices/" + device + "/manufacturer", maker);
        write("sys/devices/" + device + "/product", name);
        if (!serial.empty()) {
            write("sys/devices/" + device + "/serial", serial);
        }
    }

private:
    bench::TempDir root_;
};

TEST(PortList, LinksThenUsbAcmAndUartsWithTheirDriversAndUsbNames)
{
    Machine m;
    // An FTDI adapter and an Arduino's ACM port on USB, with serial numbers.
    m.tty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0", "usb-serial/drivers/ftdi_sio");
    m.usb("pci0/usb1/1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A10K3QZ");
    m.tty("ttyACM0", "pci0/usb1/1-2/1-2:1.0", "usb/drivers/cdc_acm");
    m.usb("pci0/usb1/1-2", "2341", "0043", "Arduino (www.arduino.cc)", "Uno", "");
    m.tty("ttyUSB10", "pci0/usb1/1-3/1-3:1.0/ttyUSB10", "usb-serial/drivers/ftdi_sio");
    m.usb("pci0/usb1/1-3", "0403", "6015", "FTDI", "FT231X", "D30A");
    // ttyS0 has a UART behind the serial core's port and ctrl devices; ttyS1
    // is one of the unused ttyS of a PC (type 0); tty0 has no device at all.
    m.tty("ttyS0", "pnp0/00:00/00:00:0/00:00:0.0", "serial-base/drivers/port");
    m.link(m.sys() + "/bus/serial-base/drivers/ctrl", "sys/devices/pnp0/00:00/00:00:0/driver");
    m.link(m.sys() + "/bus/pnp/drivers/serial", "sys/devices/pnp0/00:00/driver");
    m.write("sys/class/tty/ttyS0/type", "4");
    m.tty("ttyS1", "pnp0/00:01", "pnp/drivers/serial");
    m.write("sys/class/tty/ttyS1/type", "0");
    m.tty("ttyAMA0", "platform/fe201000.serial", "amba/drivers/uart-pl011");
    m.make("sys/class/tty/tty0");
    m.write("dev/tty0", "");
    m.link("../../ttyUSB0", "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3QZ-if00-port0");
    m.link("../../ttyACM0", "dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0");
    m.link("../../ttyUSB9", "dev/serial/by-id/usb-gone-if00");

    const std::string d = m.dev();
    EXPECT_EQ("Serial devices:\n"
              "  " + d + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3QZ-if00-port0 -> " + d + "/ttyUSB0\n"
              "  " + d + "/serial/by-id/usb-gone-if00 -> (nothing)\n"
              "  " + d + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0 -> " + d + "/ttyACM0\n"
              "  " + d + "/ttyUSB0 (ftdi_sio, USB 0403:6001 FTDI FT232R USB UART, serial A10K3QZ)\n"
              "  " + d + "/ttyUSB10 (ftdi_sio, USB 0403:6015 FTDI FT231X, serial D30A)\n"
              "  " + d + "/ttyACM0 (cdc_acm, USB 2341:0043 Arduino (www.arduino.cc) Uno)\n"
              "  " + d + "/ttyAMA0 (uart-pl011)\n"
              "  " + d + "/ttyS0 (serial)\n",
              serial_device_list(d, m.sys()));
}

// Without /sys (a container), the devices /dev holds are still listed.
TEST(PortList, DevAloneStillListsUsbAcmAndAma)
{
    Machine m;
    for (const char* name : {"ttyUSB2", "ttyACM1", "ttyAMA0", "ttyS0", "null"}) {
        m.write(std::string("dev/") + name, "");
    }
    const std::string d = m.dev();
    EXPECT_EQ("Serial devices:\n  " + d + "/ttyUSB2\n  " + d + "/ttyACM1\n  " + d + "/ttyAMA0\n",
              serial_device_list(d, m.sys() + "/missing"));
}

TEST(PortList, NoneSaysWhereItLooked)
{
    Machine m;
    m.write("dev/ttyS0", "");
    const std::string d = m.dev();
    const std::string s = m.sys();
    EXPECT_EQ("No serial device in " + s + "/class/tty, " + d + "/serial, " + d + "/ttyUSB*, " + d + "/ttyACM* or " +
                  d + "/ttyAMA*\n",
              serial_device_list(d, s));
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
