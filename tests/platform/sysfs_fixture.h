/*
 * Builds a throwaway directory shaped like /sys so port listing can be tested without hardware.
 * Each device is a directory under devices/ with a subsystem link naming its bus. Tty adds the tty
 * entry under a device, links it back to that device and to class/tty, and publishes it in
 * class/tty. The Add methods combine these helpers into sample devices, and Root gives the path to
 * pass to ListSerialPorts.
 */
#pragma once
// A small tree shaped like /sys for the port listing: a USB serial adapter,
// a USB modem-class port, a mainboard port, a UART slot without hardware and
// a virtual console.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "tests/support/scratch_folder.h"

namespace testing_platform {

class SysfsFixture {
public:
    std::string Root() const { return root_.Path().string(); }

    void Dir(const std::string& path) { std::filesystem::create_directories(root_ / path); }
    void File(const std::string& path, const std::string& text) {
        // Parent folders are made first, so a path of any depth can be written at once. The text
        // gets a trailing newline.
        Dir(std::filesystem::path(path).parent_path().string());
        std::ofstream(root_ / path) << text << "\n";
    }
    // A relative link, as sysfs has them.
    void Link(const std::string& from, const std::string& to) {
        const auto link = root_ / from;
        std::filesystem::create_directories(link.parent_path());
        // The target is created too, so a link never dangles even when nothing else is put there.
        std::filesystem::create_directories(root_ / to);
        // relative() from the link's folder gives paths such as ../../bus/usb, so links resolve
        // inside the tree wherever it lives.
        std::filesystem::create_directory_symlink(std::filesystem::relative(root_ / to, link.parent_path()), link);
    }
    // A tty class entry for `name` under device directory `device`.
    void Tty(const std::string& name, const std::string& device) {
        const std::string ttyDir = device + "/tty/" + name;
        Dir(ttyDir);
        Link(ttyDir + "/device", device);
        Link(ttyDir + "/subsystem", "class/tty");
        // The class/tty entry points at the tty folder, and the device link from there leads back
        // up the ancestry.
        Link("class/tty/" + name, ttyDir);
    }

    void AddUsbAdapter() {
        const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
        Link(usb + "/subsystem", "bus/usb");
        File(usb + "/idVendor", "0403");
        File(usb + "/manufacturer", "FTDI");
        File(usb + "/product", "FT232R USB UART");
        const std::string interface = usb + "/1-2:1.0";
        Link(interface + "/subsystem", "bus/usb");
        File(interface + "/bInterfaceNumber", "00");
        const std::string port = interface + "/ttyUSB0";
        // The port sits under the USB interface, which sits under the USB device, giving the
        // listing a chain of ancestors to judge USB from.
        Link(port + "/subsystem", "bus/usb-serial");
        Tty("ttyUSB0", port);
    }
    // A modem-class port: its name says nothing of USB, its ancestry does.
    void AddUsbModemPort() {
        const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1/1-3";
        Link(usb + "/subsystem", "bus/usb");
        File(usb + "/idVendor", "2341");
        const std::string interface = usb + "/1-3:1.0";
        Link(interface + "/subsystem", "bus/usb");
        File(interface + "/bInterfaceNumber", "00");
        File(interface + "/interface", "CDC Abstract Control Model (ACM)");
        Tty("ttyACM10", interface);
    }
    void AddMainboardPort() {
        const std::string pnp = "devices/pnp0/00:04";
        Link(pnp + "/subsystem", "bus/pnp");
        const std::string port = pnp + "/00:04:0/00:04:0.0";
        Link(port + "/subsystem", "bus/serial-base");
        Tty("ttyS0", port);
        // The mainboard port's type file holds a nonzero value, while the empty slot below gets 0,
        // and only the mainboard port is expected in listings.
        File("devices/pnp0/00:04/00:04:0/00:04:0.0/tty/ttyS0/type", "4");
    }
    void AddEmptyUartSlot() {
        const std::string port = "devices/platform/serial8250/serial8250:0/serial8250:0.1";
        Link("devices/platform/serial8250/subsystem", "bus/platform");
        Link(port + "/subsystem", "bus/serial-base");
        Tty("ttyS1", port);
        File(port + "/tty/ttyS1/type", "0");
    }
    void AddVirtualConsole() {
        Dir("devices/virtual/tty/tty0");
        // This entry has no device link and no subsystem: a tty with nothing behind it.
        Link("class/tty/tty0", "devices/virtual/tty/tty0");
    }
    void AddAll() {
        AddUsbAdapter();
        AddUsbModemPort();
        AddMainboardPort();
        AddEmptyUartSlot();
        AddVirtualConsole();
    }

private:
    testsupport::ScratchFolder root_{"sysfs"};
};

}  // namespace testing_platform
