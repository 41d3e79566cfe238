#include "platform/serial_device.h"

#include <windows.h>

#include "platform/port_device_keys_win32.h"
#include "platform/serial_ports.h"
#include "platform/tick.h"

namespace platform {

namespace {

// Without overlapped I/O there is no wait on the port itself: the wait looks
// at the driver's input count in slices, and ends early on the wake event.
constexpr DWORD kWaitSliceMs = 5;
constexpr DWORD kWriteWaitMs = 3000;
// Read, write and create-subkey rights on the device key.
constexpr REGSAM kFifoKeyAccess = 0x20007;

HANDLE AsHandle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

std::string OpenFailureReason(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return "in use by another program";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "no such device";
    default:
        return "error " + std::to_string(error);
    }
}

// Receive and transmit FIFO trigger levels of 4 in the port's device key, for
// the driver to use when the port opens. Not every port has the key, and
// writing it needs rights that a user may lack: failures are ignored.
void SetFifoLevels(const std::string& name) {
    win32::VisitPortDeviceKeys(kFifoKeyAccess, [&](HKEY key, const std::string& portName, HDEVINFO, SP_DEVINFO_DATA&) {
        if (!SamePortName(portName, name)) return true;
        const DWORD level = 4;
        ::RegSetValueExA(key, "RxFIFO", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level);
        ::RegSetValueExA(key, "TxFIFO", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level);
        return false;
    });
}

}  // namespace

SerialDevice::~SerialDevice() { Close(); }

std::string SerialDevice::DevicePath(std::string_view name) {
    if (!IsPortName(name)) return {};
    return "\\\\.\\" + std::string(name);
}

SerialDevice::OpenResult SerialDevice::Open(std::string_view name, std::uint32_t baudRate) {
    Close();
    const std::string path = DevicePath(name);
    if (path.empty()) return {OpenStatus::NotOpened, "not a device name"};
    SetFifoLevels(std::string(name));

    // Not shared: a second program cannot open the port while this one holds it.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {OpenStatus::NotOpened, OpenFailureReason(::GetLastError())};

    COMMPROP properties{};
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!::GetCommProperties(handle, &properties) || !::GetCommState(handle, &settings)) {
        ::CloseHandle(handle);
        return {OpenStatus::SettingsRefused, "line settings refused: error " + std::to_string(::GetLastError())};
    }
    settings.BaudRate = baudRate;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fDtrControl = DTR_CONTROL_DISABLE;
    settings.fRtsControl = RTS_CONTROL_DISABLE;
    // Board messages are binary: no byte may be taken as flow control or
    // replaced, whatever the port was left with.
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDsrSensitivity = FALSE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fAbortOnError = FALSE;
    // A read returns at once with whatever is waiting.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!::SetCommState(handle, &settings) || !::SetCommTimeouts(handle, &timeouts)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        return {OpenStatus::SettingsRefused, "line settings refused: error " + std::to_string(error)};
    }
    fd_ = reinterpret_cast<NativeHandle>(handle);
    return {OpenStatus::Opened, {}};
}

void SerialDevice::Close() {
    if (fd_ < 0) return;
    ::CloseHandle(AsHandle(fd_));
    fd_ = -1;
}

ssize_t SerialDevice::Read(void* buffer, std::size_t size) {
    if (fd_ < 0) return -1;
    if (size == 0) return 0;
    DWORD got = 0;
    const DWORD want = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    if (!::ReadFile(AsHandle(fd_), buffer, want, &got, nullptr)) return -1;
    return static_cast<ssize_t>(got);
}

SerialDevice::WaitResult SerialDevice::WaitReadable(std::uint32_t ms, NativeHandle wakeFd) const {
    if (fd_ < 0) return WaitResult::Unavailable;
    const Tick end = TickDeadline(TickCount(), ms > 60000 ? 60000 : ms);
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(AsHandle(fd_), &errors, &status)) return WaitResult::Unavailable;
        if (status.cbInQue > 0) return WaitResult::Readable;
        const Tick now = TickCount();
        if (TickReached(now, end)) return WaitResult::TimedOut;
        const DWORD slice = end - now < kWaitSliceMs ? end - now : kWaitSliceMs;
        if (wakeFd >= 0) {
            if (::WaitForSingleObject(AsHandle(wakeFd), slice) == WAIT_OBJECT_0) return WaitResult::Woken;
        } else {
            ::Sleep(slice);
        }
    }
}

bool SerialDevice::Write(const void* data, std::size_t size) {
    if (fd_ < 0) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const Tick end = TickDeadline(TickCount(), kWriteWaitMs);
    // With write time-outs of 0 a write waits until the driver took every byte;
    // a short count means the driver is full: wait a little and go on.
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
        if (!::WriteFile(AsHandle(fd_), bytes, chunk, &written, nullptr)) return false;
        bytes += written;
        size -= written;
        if (size > 0) {
            if (TickReached(TickCount(), end)) return false;
            ::Sleep(1);
        }
    }
    return true;
}

}  // namespace platform
