/*
 * Gets the computer name, the user name and a "Windows major.minor.build" string through the ANSI
 * Win32 calls, giving nullopt when a call fails or returns an empty name.
 */
#include "platform/host_info.h"

#include <windows.h>

namespace platform {

std::optional<std::string> ComputerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // size goes in as the buffer length and comes back as the name's length without the NUL, which
    // the string then takes.
    DWORD size = sizeof name;
    if (!::GetComputerNameA(name, &size) || size == 0) return std::nullopt;
    std::string host(name, size);
    // Cut at a first dot as on POSIX, so both give the same short name.
    host = host.substr(0, host.find('.'));
    if (host.empty()) return std::nullopt;
    return host;
}

std::optional<std::string> UserName() {
    char name[257] = {};
    DWORD size = sizeof name;
    if (!::GetUserNameA(name, &size) || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

std::optional<std::string> OsVersion() {
    // GetVersionExA reports what the program's manifest lets it see; that is
    // enough for a line in the server's tree.
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExA(&info)) return std::nullopt;
#pragma GCC diagnostic pop
    return "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

}  // namespace platform
