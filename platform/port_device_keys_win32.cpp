#include "platform/port_device_keys_win32.h"

#include <vector>

namespace platform::win32 {

namespace {

// CM_Open_DevNode_Key of cfgmgr32, which the program loads by name.
using OpenDevNodeKey = DWORD(WINAPI*)(DWORD devInst, REGSAM access, ULONG hardwareProfile, DWORD disposition, HKEY* key,
                                      ULONG flags);
constexpr DWORD kOpenExisting = 1;   // RegDisposition_OpenExisting
constexpr ULONG kHardwareKey = 0;    // CM_REGISTRY_HARDWARE
constexpr DWORD kPortNameBytes = 7;  // "COM" and up to three digits, and the NUL

// The port name of a device key; "" when it holds none that fits.
std::string PortNameOfKey(HKEY key) {
    char name[kPortNameBytes] = {};
    DWORD size = sizeof name;
    DWORD type = 0;
    if (::RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return std::string(name, strnlen(name, sizeof name));
}

}  // namespace

bool VisitPortDeviceKeys(REGSAM access, const PortKeyVisitor& visit) {
    DWORD count = 0;
    GUID first{};
    // First the number of classes, then all of them.
    if (!::SetupDiClassGuidsFromNameA("Ports", &first, 1, &count) && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    if (count == 0) return false;
    std::vector<GUID> classes(count);
    if (!::SetupDiClassGuidsFromNameA("Ports", classes.data(), count, &count)) return false;

    HDEVINFO devices = ::SetupDiGetClassDevsA(&classes[0], nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return false;

    HMODULE cfgmgr = ::LoadLibraryA("cfgmgr32");
    const auto openKey =
        cfgmgr
            ? reinterpret_cast<OpenDevNodeKey>(reinterpret_cast<void*>(::GetProcAddress(cfgmgr, "CM_Open_DevNode_Key")))
            : nullptr;
    if (openKey == nullptr) {
        if (cfgmgr) ::FreeLibrary(cfgmgr);
        ::SetupDiDestroyDeviceInfoList(devices);
        return false;
    }

    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!::SetupDiEnumDeviceInfo(devices, index, &device)) break;
        HKEY key = nullptr;
        // A device without a key or a port name (a printer port, a modem) is
        // passed over: the ports after it are still found.
        if (openKey(device.DevInst, access, 0, kOpenExisting, &key, kHardwareKey) != 0 || key == nullptr) continue;
        const std::string portName = PortNameOfKey(key);
        const bool goOn = portName.empty() || visit(key, portName, devices, device);
        ::RegCloseKey(key);
        if (!goOn) break;
    }
    ::FreeLibrary(cfgmgr);
    ::SetupDiDestroyDeviceInfoList(devices);
    return true;
}

}  // namespace platform::win32
