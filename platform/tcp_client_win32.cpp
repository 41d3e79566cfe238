/*
 * Winsock backend of TcpClient. NativeHandle carries both the SOCKET and the wake event through
 * casts. Connects and full send buffers are waited for with select in slices. Reads wait through
 * win32::WaitForSocket on read and close events together with the wake event. Shutdown raises the
 * wake event, so each blocked wait returns.
 */
#include "platform/tcp_client.h"

#include <algorithm>
#include <cstdint>

#include "platform/tick.h"
#include "platform/winsock_win32.h"

namespace platform {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// Connects and full send buffers are waited for with select, in slices
// between which the wake event is looked at: select cannot wait on an event,
// and an event-select would take the socket's events from a waiting reader.
constexpr int kSliceMs = 50;

// Casts between NativeHandle and a SOCKET.
SOCKET AsSocket(NativeHandle handle) { return static_cast<SOCKET>(handle); }
// Casts a NativeHandle to the event HANDLE that the wake signal keeps.
HANDLE AsEvent(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// A zero time-out only tests the event, without waiting.
bool IsSet(HANDLE event) { return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// Waits until the socket is writable (connected) or failed; false on failure,
// wake or time-out (-1: none).
bool WaitWritable(SOCKET socket, HANDLE wake, int timeoutMs) {
    // For a negative timeoutMs the deadline is built from 0 but never checked. With 120 ms, the
    // loop runs about three 50 ms slices.
    const Tick end = TickDeadline(TickCount(), timeoutMs < 0 ? 0 : static_cast<std::uint32_t>(timeoutMs));
    for (;;) {
        if (IsSet(wake)) return false;
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        FD_SET(socket, &failed);
        timeval slice{0, kSliceMs * 1000};
        const int n = ::select(0, nullptr, &writable, &failed, &slice);
        // The failed set reports a failed connect.
        if (n < 0 || FD_ISSET(socket, &failed)) return false;
        // A socket in the writable set means the connect completed or there is room to send.
        if (n > 0) return true;
        if (timeoutMs >= 0 && TickReached(TickCount(), end)) return false;
    }
}

}  // namespace

// Winsock is started here because no socket call can work before it.
TcpClient::TcpClient() { win32::StartWinsock(); }

NativeHandle TcpClient::ConnectSocket(const std::string& host, int port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;

    SOCKET connected = INVALID_SOCKET;
    for (addrinfo* a = found; a && connected == INVALID_SOCKET && !aborted_; a = a->ai_next) {
        const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) continue;
        u_long nonBlocking = 1;
        // If the socket cannot be made non-blocking, it is closed and the next address is tried.
        bool ok = ::ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
        if (ok && ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0)
            ok = ::WSAGetLastError() == WSAEWOULDBLOCK && WaitWritable(s, AsEvent(wake_.Fd()), timeoutMs);
        if (ok)
            connected = s;
        else
            ::closesocket(s);
    }
    ::freeaddrinfo(found);
    // The resulting handle is -1 when no address connected.
    return connected == INVALID_SOCKET ? -1 : static_cast<NativeHandle>(connected);
}

bool TcpClient::WaitReadable() {
    // There is no time-out; the wake event ends the wait.
    return fd_ >= 0 && win32::WaitForSocket(AsSocket(fd_), FD_READ | FD_CLOSE, AsEvent(wake_.Fd()), -1);
}

bool TcpClient::FillBuffer() {
    if (bufferPos_ > 0) {
        buffer_.erase(0, bufferPos_);
        bufferPos_ = 0;
    }
    char chunk[kReadChunk];
    for (;;) {
        // recv is tried first, and the loop waits only after WSAEWOULDBLOCK.
        if (aborted_ || fd_ < 0) return false;
        const int n = ::recv(AsSocket(fd_), chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        // A close, any other error, or a failed or woken wait ends the read.
        if (n == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK || !WaitReadable()) return false;
    }
}

bool TcpClient::WriteAll(const void* data, std::size_t size) {
    std::lock_guard writeLock(writeMutex_);
    SOCKET socket;
    {
        std::lock_guard stateLock(stateMutex_);
        if (!connected_) return false;
        socket = AsSocket(fd_);
    }
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t left = size - done;
        // send takes an int length, so each call is capped at 2^30 bytes.
        const int n = ::send(socket, bytes + done, left > 1 << 30 ? 1 << 30 : static_cast<int>(left), 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A full send buffer is waited out with no time-out; only the wake event or a failure ends
        // the wait early.
        if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK && !aborted_ &&
            WaitWritable(socket, AsEvent(wake_.Fd()), -1))
            continue;
        // Any failed write shuts the connection down.
        Shutdown();
        return false;
    }
    return true;
}

bool TcpClient::SetNoDelay(bool on) {
    std::lock_guard lock(stateMutex_);
    const BOOL flag = on ? TRUE : FALSE;
    return fd_ >= 0 && ::setsockopt(AsSocket(fd_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&flag),
                                    sizeof flag) == 0;
}

void TcpClient::Shutdown() {
    std::lock_guard lock(stateMutex_);
    // The wake event is raised only when a socket exists; it stays raised until Connect clears it.
    if (fd_ >= 0) {
        ::shutdown(AsSocket(fd_), SD_BOTH);
        // Windows does not end a wait on a socket that this side shut down.
        wake_.Raise();
    }
    connected_ = false;
}

void TcpClient::CloseLocked() {
    // Callers hold both locks, as Close does.
    if (fd_ >= 0) ::closesocket(AsSocket(fd_));
    fd_ = -1;
    connected_ = false;
    buffer_.clear();
    bufferPos_ = 0;
}

}  // namespace platform
