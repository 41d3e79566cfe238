#pragma once
// A request from outside to close the program: SIGINT or SIGTERM on POSIX;
// Ctrl+C, Ctrl+Break, closing the console, logging off or shutting down on
// Windows. The program closes in order; a second Ctrl+C or signal ends it at once.
namespace platform {

// Installs the handlers for the whole process.
void InstallCloseRequestHandlers();
// True when a request came since the last call.
bool TakeCloseRequest();
// Any thread: makes a request, as a service manager's stop does.
void RequestClose();

}  // namespace platform
