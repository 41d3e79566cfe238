/*
 * Lists serial ports from a sysfs-style tree under sysRoot, and holds this system's rules for port
 * names and its fallback list. Each class/tty entry is kept only when its device link resolves
 * inside the devices tree, its UART type is not "0" and its name passes IsPortName. Describe then
 * walks the device's ancestors to find USB and bus directories and builds the texts from their
 * attributes. The result is sorted in natural order by NameLess.
 */
#include "platform/serial_ports.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Returns the first line of the file with trailing whitespace removed, so "FTDI \r" becomes
// "FTDI". A file that is missing, unreadable or empty gives "", so an absent attribute reads as
// empty text.
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string value;
    if (!in || !std::getline(in, value)) return {};
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    return value;
}

// Gives the last component of the link's target, e.g. a subsystem link to ../../bus/usb gives
// "usb". The error_code overload keeps failures from throwing: a path that is not a link, or
// cannot be read, gives "".
std::string LinkName(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

// Errors count as "does not exist" rather than throwing.
bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Compares whole components, so /sys/devicesX is not inside /sys/devices as a string prefix test
// would claim. A path equal to root counts as inside. A path shorter than root stops the mismatch
// before root's end and is outside.
bool IsInsideRoot(const fs::path& path, const fs::path& root) {
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

// Natural order: "ttyS2" before "ttyS10".
bool NameLess(const std::string& a, const std::string& b) {
    // Separate indices are needed because digit runs of different lengths are consumed at once.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        // Both names are at a digit, so the whole runs are compared as numbers, not character by
        // character.
        if (digitA && digitB) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
            const std::string numA = a.substr(i, endA - i);
            const std::string numB = b.substr(j, endB - j);
            // Leading zeros are stripped. For an all-zero run, find_first_not_of gives npos, and
            // min clamps it to size, so "000" becomes "".
            const auto trimmedA = numA.substr(std::min(numA.find_first_not_of('0'), numA.size()));
            const auto trimmedB = numB.substr(std::min(numB.find_first_not_of('0'), numB.size()));
            // With no leading zeros, the shorter run is the smaller number: "2" against "10" has
            // sizes 1 < 2, so ttyS2 sorts first.
            if (trimmedA.size() != trimmedB.size()) return trimmedA.size() < trimmedB.size();
            // Runs of equal length compare numerically as text. Equal values with different
            // padding, such as "01" and "1", fall through as equal.
            if (trimmedA != trimmedB) return trimmedA < trimmedB;
            i = endA;
            j = endB;
        } else {
            // Non-digit characters compare by char value, so the order is case-sensitive.
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One name ran out, and the shorter remainder sorts first, so "ttyS" comes before "ttyS0".
    // Equal names give false, as a strict weak order for std::sort requires.
    return a.size() - i < b.size() - j;
}

// What the device's ancestry tells about one port.
struct Ancestry {
    fs::path usbInterface;  // empty when not on USB
    // Nearest usb-subsystem ancestor that has idVendor, a whole USB device; empty when there is
    // none.
    fs::path usbDevice;
    fs::path busDevice;  // the first ancestor on a hardware bus
};

// Starts at the device itself and climbs parent_path until it leaves devicesRoot or reaches it;
// devicesRoot itself is never examined. Each field keeps only its nearest match.
Ancestry WalkAncestry(const fs::path& device, const fs::path& devicesRoot) {
    Ancestry found;
    for (fs::path dir = device; IsInsideRoot(dir, devicesRoot) && dir != devicesRoot; dir = dir.parent_path()) {
        const std::string subsystem = LinkName(dir / "subsystem");
        if (subsystem == "usb") {
            // Within the usb subsystem, interface directories carry bInterfaceNumber and device
            // directories carry idVendor, which tells the two apart.
            if (Exists(dir / "bInterfaceNumber")) {
                if (found.usbInterface.empty()) found.usbInterface = dir;
            } else if (Exists(dir / "idVendor")) {
                if (found.usbDevice.empty()) found.usbDevice = dir;
            }
        }
        // serial-base and usb-serial are the tty layer's own port devices.
        if (found.busDevice.empty() && !subsystem.empty() && subsystem != "serial-base" && subsystem != "usb-serial" &&
            subsystem != "tty")
            found.busDevice = dir;
    }
    return found;
}

// The entry name is the tty name. description, location and friendlyName all come from the
// ancestry found by WalkAncestry.
SerialPortEntry Describe(const std::string& name, const fs::path& device, const fs::path& devicesRoot) {
    SerialPortEntry entry;
    entry.name = name;
    const Ancestry ancestry = WalkAncestry(device, devicesRoot);
    entry.isUsb = !ancestry.usbInterface.empty() || !ancestry.usbDevice.empty();
    if (entry.isUsb) {
        // manufacturer and product are read from the USB device when one was found, else from the
        // interface.
        const fs::path usb = ancestry.usbDevice.empty() ? ancestry.usbInterface : ancestry.usbDevice;
        const std::string manufacturer = ReadAttribute(usb / "manufacturer");
        std::string product = ReadAttribute(usb / "product");
        // The product falls back first to the interface's own "interface" string, then to the
        // fixed text.
        if (product.empty() && !ancestry.usbInterface.empty())
            product = ReadAttribute(ancestry.usbInterface / "interface");
        if (product.empty()) product = "USB serial port";
        // For example, manufacturer "FTDI" and product "FT232R USB UART" give "FTDI FT232R USB
        // UART".
        entry.description = manufacturer.empty() ? product : manufacturer + " " + product;
        // The location prefers the interface directory's name, which is the more specific of the
        // two.
        const fs::path where = ancestry.usbInterface.empty() ? ancestry.usbDevice : ancestry.usbInterface;
        entry.location = "USB " + where.filename().string();
    } else {
        entry.description = "Serial port";
        // The location is the bus device's subsystem name and its directory name; subsystem "pci"
        // and directory 0000:00:16.3 give "pci 0000:00:16.3".
        if (!ancestry.busDevice.empty())
            entry.location = LinkName(ancestry.busDevice / "subsystem") + " " + ancestry.busDevice.filename().string();
    }
    // For example, "Serial port (ttyS0)".
    entry.friendlyName = entry.description + " (" + name + ")";
    return entry;
}

}  // namespace

// A failure to resolve the devices root or to open class/tty gives an empty list, not an
// exception.
std::vector<SerialPortEntry> ListSerialPorts(const std::string& sysRoot) {
    std::vector<SerialPortEntry> ports;
    const fs::path classDir = fs::path(sysRoot) / "class" / "tty";
    std::error_code error;
    // weakly_canonical makes the root comparable with the canonical device paths below, even when
    // it contains links.
    const fs::path devicesRoot = fs::weakly_canonical(fs::path(sysRoot) / "devices", error);
    if (error) return ports;
    fs::directory_iterator it(classDir, error);
    if (error) return ports;
    for (const auto& item : it) {
        const std::string name = item.path().filename().string();
        // Only entries with a device are hardware; virtual terminals have none.
        std::error_code linkError;
        // canonical fails when there is no device link, and that failure is the test that drops
        // virtual terminals.
        const fs::path device = fs::canonical(item.path() / "device", linkError);
        // Keeping the device inside devicesRoot is what bounds the ancestry walk in Describe.
        if (linkError || !IsInsideRoot(device, devicesRoot)) continue;
        // A UART type of 0 is the kernel's "no such UART" (ttyS ports that
        // exist only as slots).
        if (ReadAttribute(item.path() / "type") == "0") continue;
        if (!IsPortName(name)) continue;
        ports.push_back(Describe(name, device, devicesRoot));
    }
    // Directory iteration order is unspecified, so the list is sorted to be stable.
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortEntry& a, const SerialPortEntry& b) { return NameLess(a.name, b.name); });
    return ports;
}

// Names are relative to /dev. They need at least 4 characters, must not contain "..", and may use
// only letters, digits and _ - . / :. Prefixes match in any case through SamePortName.
bool IsPortName(std::string_view name) {
    if (name.size() < 4 || name.find("..") != std::string_view::npos) return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '_' && c != '-' && c != '.' && c != '/' && c != ':') return false;
    }
    // The substr clamps to name's length. A name shorter than the prefix then differs in size, and
    // SamePortName returns false for it.
    auto startsWith = [&](std::string_view prefix) {
        return SamePortName(name.substr(0, std::min(prefix.size(), name.size())), prefix);
    };
    // "pts/3" is accepted. "pts/" alone passes the length check but fails here, because the number
    // is empty.
    if (startsWith("pts/")) {
        const std::string_view number = name.substr(4);
        return !number.empty() && std::all_of(number.begin(), number.end(),
                                              [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    }
    // Links that keep a port's name stable: udev's names of USB adapters, and
    // links to pseudo-terminals in /dev/shm. Opening checks that a terminal is behind.
    for (const std::string_view folder : {"serial/by-id/", "serial/by-path/", "shm/"}) {
        // The first folder that matches decides. Its link must be one non-empty component:
        // "serial/by-id/x" passes, "serial/by-id/a/b" fails.
        if (!startsWith(folder)) continue;
        const std::string_view link = name.substr(folder.size());
        return !link.empty() && link.find('/') == std::string_view::npos;
    }
    // Any other name must be a single tty component without ':', such as "ttyUSB0"; "TTYS0" also
    // passes, since the prefix match ignores case.
    return startsWith("tty") && name.find('/') == std::string_view::npos && name.find(':') == std::string_view::npos;
}

std::vector<std::string> FallbackPortNames() {
    std::vector<std::string> names;
    // The fallback list is ttyS0 to ttyS7.
    for (int i = 0; i < 8; ++i) names.push_back("ttyS" + std::to_string(i));
    return names;
}

}  // namespace platform
