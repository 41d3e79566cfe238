#include "platform/wake_signal.h"

#include <windows.h>

namespace platform {

// A manual-reset event: raised until the waiting thread clears it.
WakeSignal::WakeSignal() {
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    fd_ = event ? reinterpret_cast<NativeHandle>(event) : -1;
}

WakeSignal::~WakeSignal() {
    if (fd_ >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(fd_));
}

void WakeSignal::Raise() {
    if (fd_ >= 0) ::SetEvent(reinterpret_cast<HANDLE>(fd_));
}

void WakeSignal::Clear() {
    if (fd_ >= 0) ::ResetEvent(reinterpret_cast<HANDLE>(fd_));
}

}  // namespace platform
