#include "platform/close_request.h"

#include <windows.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<bool> closeRequested{false};
std::atomic<bool> requestedBefore{false};
// Windows ends the process this long after a close, log-off or shut-down
// event's handler returns; until then the program closes in order.
constexpr DWORD kCloseGraceMs = 5000;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // A second Ctrl+C takes the default action: the process ends at once.
        if (requestedBefore.exchange(true)) return FALSE;
        closeRequested = true;
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        requestedBefore = true;
        closeRequested = true;
        // The handler runs on a thread of its own; the process ends when main
        // returns, or when Windows loses patience.
        ::Sleep(kCloseGraceMs);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void InstallCloseRequestHandlers() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool TakeCloseRequest() { return closeRequested.exchange(false); }

void RequestClose() { closeRequested = true; }

}  // namespace platform
