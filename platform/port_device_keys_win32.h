#pragma once
// The hardware registry keys of the devices of the setup class "Ports", found
// through the device-setup library and the configuration manager ("cfgmgr32",
// loaded by name). Used by the port listing and by the serial device's FIFO levels.
#include <windows.h>

#include <functional>
#include <setupapi.h>
#include <string>

namespace platform::win32 {

// Called for each present device of the class, in enumeration order, with its
// open key and its "portname" value; returns false to end the walk. The key is
// closed after the call.
using PortKeyVisitor =
    std::function<bool(HKEY key, const std::string& portName, HDEVINFO devices, SP_DEVINFO_DATA& device)>;

// False when the walk could not start (no such class, no device set, no cfgmgr32).
bool VisitPortDeviceKeys(REGSAM access, const PortKeyVisitor& visit);

}  // namespace platform::win32
