// A port named by its USB identity, found through a made-up /sys and /dev
// (the devices' names lead to ptys): at the open, and again under another
// name once it comes back.

#include "port_list.h"
#include "serial.h"
#include "settings/usb_identity.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A pty whose slave's name the made-up /dev leads to.
struct Pty {
    Pty()
    {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = name;
        }
    }
    ~Pty()
    {
        close_master();
        if (slave >= 0) {
            ::close(slave);
        }
    }
    void close_master()
    {
        if (master >= 0) {
            ::close(master);
            master = -1;
        }
    }
    int master = -1;
    int slave = -1;
    std::string path;
};

class Machine {
public:
    std::string dev() const { return root_.file("dev"); }
    std::string sys() const { return root_.file("sys"); }

    void make(const std::string& dir) const { root_.make_dirs(dir); }
    void usb_device(const std::string& device, const std::string& vendor, const std::string& product,
                    const std::string& serial) const
    {
        make("sys/devices/" + device);
        root_.write("sys/devices/" + device + "/idVendor", vendor + "\n");
        root_.write("sys/devices/" + device + "/idProduct", product + "\n");
        if (!serial.empty()) {
            root_.write("sys/devices/" + device + "/serial", serial + "\n");
        }
    }
    // A tty whose device is `device` under sys/devices, its /dev name leading to `target`.
    void tty(const std::string& name, const std::string& device, const std::string& target) const
    {
        make("dev");
        make("sys/devices/" + device);
        make("sys/class/tty/" + name);
        symlink(root_.file("sys/devices/" + device).c_str(), root_.file("sys/class/tty/" + name + "/device").c_str());
        symlink(target.c_str(), root_.file("dev/" + name).c_str());
    }
    void unplug(const std::string& name) const
    {
        std::remove(root_.file("sys/class/tty/" + name + "/device").c_str());
        rmdir(root_.file("sys/class/tty/" + name).c_str());
        std::remove(root_.file("dev/" + name).c_str());
    }

private:
    bench::TempDir root_;
};

TEST(UsbIdentity, IsReadWithItsIdsAndSerialOrRefused)
{
    struct Case {
        const char* name;
        const char* vendor;  // null: refused
        const char* product;
        const char* serial;
    };
    const Case cases[] = {
        {"usb:0403:6001", "0403", "6001", ""},
        {"usb:10C4:EA60:0001", "10c4", "ea60", "0001"},
        {"usb:2341:0043:75:3 3", "2341", "0043", "75:3 3"},
        {"usb:403:6001", nullptr, nullptr, nullptr},
        {"usb:0403", nullptr, nullptr, nullptr},
        {"usb:0403:60g1", nullptr, nullptr, nullptr},
        {"usb:0403:6001:", nullptr, nullptr, nullptr},
        {"usb:", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsbIdentity identity;
        const std::string why = parse_usb_identity(c.name, identity);
        if (c.vendor == nullptr) {
            EXPECT_NE(std::string::npos, why.find("is not usb:VENDOR:PRODUCT[:SERIAL]")) << why;
            continue;
        }
        EXPECT_EQ("", why);
        EXPECT_EQ(c.vendor, identity.vendor);
        EXPECT_EQ(c.product, identity.product);
        EXPECT_EQ(c.serial, identity.serial);
    }
}

TEST(UsbIdentity, FindsTheTtyWhoseUsbDeviceItIs)
{
    Machine machine;
    machine.usb_device("pci0/usb1/1-1", "0403", "6001", "A10K3QZ");
    machine.usb_device("pci0/usb1/1-2", "2341", "0043", "");
    machine.usb_device("pci0/usb1/1-3", "0403", "6001", "B77");
    machine.tty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0", "/dev/null");
    machine.tty("ttyACM0", "pci0/usb1/1-2/1-2:1.0", "/dev/null");
    machine.tty("ttyUSB1", "pci0/usb1/1-3/1-3:1.0/ttyUSB1", "/dev/null");
    machine.tty("ttyS0", "platform/serial8250", "/dev/null");
    const std::pair<const char*, std::string> cases[] = {
        {"usb:0403:6001:A10K3QZ", "/ttyUSB0"},
        {"usb:0403:6001:B77", "/ttyUSB1"},
        {"usb:0403:6001", "/ttyUSB0"},  // the first of two in counting order
        {"usb:2341:0043", "/ttyACM0"},
        {"usb:2341:0043:X", ""},        // a serial it does not have
        {"usb:1a86:7523", ""},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        UsbIdentity identity;
        ASSERT_EQ("", parse_usb_identity(name, identity));
        EXPECT_EQ(expected.empty() ? "" : machine.dev() + expected, usb_device_path(identity, machine.dev(), machine.sys()));
    }
}

// The board's bootloader comes back as ttyUSB1: the same identity, found there.
TEST(UsbIdentity, APortThatComesBackUnderAnotherNameIsFollowed)
{
    Machine machine;
    machine.usb_device("usb1/1-1", "0403", "6001", "A10K");
    Pty first;
    ASSERT_FALSE(first.path.empty());
    machine.tty("ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0", first.path);

    SerialPort port;
    port.look_in(machine.dev(), machine.sys());
    EXPECT_FALSE(port.present("usb:0403:6001:B1"));
    ASSERT_TRUE(port.present("usb:0403:6001:A10K"));
    ASSERT_EQ(0, port.open("usb:0403:6001:A10K", 115200));
    EXPECT_EQ("usb:0403:6001:A10K (" + machine.dev() + "/ttyUSB0)", port.name());
    EXPECT_TRUE(port.can_come_back());
    ASSERT_EQ(1, port.write(reinterpret_cast<const uint8_t*>("1"), 1));
    char got = 0;
    ASSERT_EQ(1, read(first.master, &got, 1));
    EXPECT_EQ('1', got);

    Pty second;  // made first, so it can't take the first one's number
    ASSERT_FALSE(second.path.empty());
    first.close_master();
    machine.unplug("ttyUSB0");
    port.close();
    EXPECT_FALSE(port.reopen()) << "not plugged in again yet";
    machine.tty("ttyUSB1", "usb1/1-1/1-1:1.0/ttyUSB1", second.path);
    ASSERT_TRUE(port.reopen()) << port.refusal();
    EXPECT_EQ("usb:0403:6001:A10K (" + machine.dev() + "/ttyUSB1)", port.name());
    ASSERT_EQ(1, port.write(reinterpret_cast<const uint8_t*>("2"), 1));
    ASSERT_EQ(1, read(second.master, &got, 1));
    EXPECT_EQ('2', got);
}

}  // namespace
