#pragma once
// The program as a system service. On Windows: one that the service manager
// starts and stops; its stop request comes as a close request (close_request.h).
// Linux has no such mode: systemd runs the program as it is.
#include <string>

namespace platform {

// Connects to the service manager as the service `name` and reports it
// running. False with the reason when the manager did not start the program.
bool StartAsService(const std::string& name, std::string& error);
// Reports the service stopped, with the program's exit code.
void ServiceStopped(int exitCode);

}  // namespace platform
