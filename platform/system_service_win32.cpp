/*
 * Runs the service control dispatcher on its own thread, so StartAsService returns to the main
 * thread once ServiceMain has reported running or the dispatcher has failed. Stop and shutdown
 * controls report stop-pending and call RequestClose. Later, ServiceStopped reports stopped,
 * releases ServiceMain and joins the dispatcher. All state lives in file-scope globals set before
 * the thread starts.
 */
#include "platform/system_service.h"

#include <windows.h>

#include <thread>

#include "platform/close_request.h"

namespace platform {

namespace {

// The service manager's calls come on the dispatcher's thread and the
// service's own; the program's main thread goes on as in a console.
std::string serviceName;
SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE running = nullptr;  // set once ServiceMain reported, or the dispatcher failed
HANDLE stopped = nullptr;  // set by ServiceStopped
DWORD dispatcherError = 0;
std::thread dispatcher;

// An exitCode of 0 is reported as NO_ERROR, and any other value as a service-specific error
// carrying that value. Only the running state accepts stop and shutdown. Before statusHandle is
// registered, nothing is sent.
void Report(DWORD state, DWORD exitCode = NO_ERROR) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = exitCode;
    status.dwWaitHint = state == SERVICE_STOP_PENDING ? 10000 : 0;
    if (statusHandle) ::SetServiceStatus(statusHandle, &status);
}

// Only stop and shutdown have an effect; interrogate just succeeds.
DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        Report(SERVICE_STOP_PENDING);
        RequestClose();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// ServiceMain sets running after reporting, which releases StartAsService, then holds the
// dispatcher until ServiceStopped sets stopped.
void WINAPI ServiceMain(DWORD, LPSTR*) {
    statusHandle = ::RegisterServiceCtrlHandlerExA(serviceName.c_str(), OnControl, nullptr);
    Report(SERVICE_RUNNING);
    ::SetEvent(running);
    // The service ends when the program reported it stopped.
    ::WaitForSingleObject(stopped, INFINITE);
}

}  // namespace

bool StartAsService(const std::string& name, std::string& error) {
    serviceName = name;
    // Both events are manual-reset, so a set stays visible to any later wait.
    running = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    stopped = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // StartServiceCtrlDispatcherA blocks for the service's whole lifetime, which is why it needs
    // its own thread.
    dispatcher = std::thread([] {
        SERVICE_TABLE_ENTRYA table[] = {{serviceName.data(), ServiceMain}, {nullptr, nullptr}};
        if (!::StartServiceCtrlDispatcherA(table)) {
            dispatcherError = ::GetLastError();
            ::SetEvent(running);
        }
    });
    ::WaitForSingleObject(running, INFINITE);
    // On success the thread keeps running and is joined by ServiceStopped.
    if (dispatcherError == 0) return true;
    dispatcher.join();
    error = "not started by the service manager (Windows error " + std::to_string(dispatcherError) + ")";
    return false;
}

void ServiceStopped(int exitCode) {
    // After a failed start the thread is already joined, and with no start there is none, so
    // nothing is reported.
    if (!dispatcher.joinable()) return;
    Report(SERVICE_STOPPED, static_cast<DWORD>(exitCode));
    ::SetEvent(stopped);
    dispatcher.join();
}

}  // namespace platform
