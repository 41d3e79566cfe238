/*
 * Lists COM ports by visiting the Ports device keys through win32::VisitPortDeviceKeys. Each key
 * named "COM" plus a positive number becomes an entry filled from the device's registry
 * properties. isUsb follows the location text first, then "USB" in the other two texts.
 */
#include "platform/serial_ports.h"

#include <algorithm>
#include <cctype>

#include "platform/port_device_keys_win32.h"

namespace platform {

namespace {

// A text shorter than the prefix is never a match; longer texts compare only their first
// prefix.size() characters, in any case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SamePortName(text.substr(0, prefix.size()), prefix);
}

// The size passed is one less than the zeroed buffer, so the last byte stays a terminator even
// when the value fills the buffer. read tells whether the call succeeded; on failure the result is
// "".
std::string DeviceProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property, bool& read) {
    char value[256] = {};
    DWORD type = 0;
    read = ::SetupDiGetDeviceRegistryPropertyA(devices, &device, property, &type, reinterpret_cast<BYTE*>(value),
                                               sizeof value - 1, nullptr) != FALSE;
    return read ? std::string(value) : std::string();
}

}  // namespace

// On Windows the devices come from the setup class "Ports"; sysRoot is unused.
std::vector<SerialPortEntry> ListSerialPorts(const std::string& /*sysRoot*/) {
    std::vector<SerialPortEntry> ports;
    win32::VisitPortDeviceKeys(
        KEY_READ, [&](HKEY, const std::string& portName, HDEVINFO devices, SP_DEVINFO_DATA& device) {
            // Keys not named COM... are skipped, and the callback returns true exactly as it does
            // for a kept port.
            if (!StartsWithNoCase(portName, "COM")) return true;
            // atoi reads the digits after "COM": "COM3" gives 3, while "COMx" gives 0 and is
            // skipped.
            const int number = std::atoi(portName.c_str() + 3);
            if (number <= 0) return true;
            SerialPortEntry entry;
            entry.name = portName;
            bool hasFriendly = false, hasDescription = false, hasLocation = false;
            entry.friendlyName = DeviceProperty(devices, device, SPDRP_FRIENDLYNAME, hasFriendly);
            entry.description = DeviceProperty(devices, device, SPDRP_DEVICEDESC, hasDescription);
            entry.location = DeviceProperty(devices, device, SPDRP_LOCATION_INFORMATION, hasLocation);
            // A location starting with USB decides at once. Otherwise the "USB" search, which is
            // case-sensitive, runs only when both the friendly name and the description were read.
            if (hasLocation && StartsWithNoCase(entry.location, "USB"))
                entry.isUsb = true;
            else if (hasFriendly && hasDescription)
                entry.isUsb = entry.friendlyName.find("USB") != std::string::npos ||
                              entry.description.find("USB") != std::string::npos;
            ports.push_back(std::move(entry));
            return true;
        });
    return ports;
}

// "COM" in any case and at least one more character; nothing that would make
// "\\.\" + name reach another device or a file.
bool IsPortName(std::string_view name) {
    // Only letters and digits are allowed, so a backslash, slash, colon or dot can never reach the
    // device path.
    if (name.size() < 4 || !StartsWithNoCase(name, "COM")) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

std::vector<std::string> FallbackPortNames() {
    std::vector<std::string> names;
    // The fallback list is COM1 to COM8.
    for (int i = 1; i <= 8; ++i) names.push_back("COM" + std::to_string(i));
    return names;
}

}  // namespace platform
