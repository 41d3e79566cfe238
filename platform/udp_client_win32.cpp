/*
 * Implements the UDP client on Winsock. The constructor starts Winsock and opens a non-blocking
 * IPv4 datagram socket. Receive tries recvfrom and, while nothing is waiting, sleeps in
 * win32::WaitForSocket on read readiness and the wake signal's event, tracking its own deadline in
 * ticks. Socket errors are translated to errno values, so callers see the same codes as on POSIX.
 */
#include "platform/udp_client.h"

#include <cerrno>

#include "platform/tick.h"
#include "platform/winsock_win32.h"

namespace platform {

namespace {

constexpr std::size_t kMaxDatagram = 65536;

// NativeHandle carries both the SOCKET and the wake signal's event handle; these two convert it
// back.
SOCKET AsSocket(NativeHandle handle) { return static_cast<SOCKET>(handle); }
HANDLE AsEvent(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

UdpClient::UdpClient() {
    // Without Winsock no socket is opened: fd_ stays negative and lastError_ is EIO.
    if (!win32::StartWinsock()) {
        lastError_ = EIO;
        return;
    }
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        lastError_ = win32::LastSocketErrno();
    } else {
        u_long nonBlocking = 1;
        ::ioctlsocket(s, FIONBIO, &nonBlocking);
        fd_ = static_cast<NativeHandle>(s);
    }
}

UdpClient::~UdpClient() {
    if (fd_ >= 0) ::closesocket(AsSocket(fd_));
}

bool UdpClient::Bind(const std::string& address, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // Resolved into a separate std::uint32_t, the type ResolveIpv4 writes, then copied into
    // sin_addr.
    std::uint32_t host = htonl(INADDR_ANY);
    if (!address.empty() && !ResolveIpv4(address, host)) {
        lastError_ = EADDRNOTAVAIL;
        return false;
    }
    addr.sin_addr.s_addr = host;
    if (fd_ < 0 || ::bind(AsSocket(fd_), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        lastError_ = fd_ < 0 ? EBADF : win32::LastSocketErrno();
        return false;
    }
    return true;
}

int UdpClient::LocalPort() const {
    sockaddr_in addr{};
    int len = sizeof addr;
    if (fd_ < 0 || ::getsockname(AsSocket(fd_), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

bool UdpClient::SetBroadcast(bool on) {
    const BOOL flag = on ? TRUE : FALSE;
    if (fd_ < 0 ||
        ::setsockopt(AsSocket(fd_), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&flag), sizeof flag) != 0) {
        lastError_ = fd_ < 0 ? EBADF : win32::LastSocketErrno();
        return false;
    }
    return true;
}

bool UdpClient::SendDatagram(const UdpEndpoint& to, std::string_view data) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(to.port);
    addr.sin_addr.s_addr = to.address;
    const int n = ::sendto(AsSocket(fd_), data.data(), static_cast<int>(data.size()), 0,
                           reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (n != static_cast<int>(data.size())) {
        lastError_ = n < 0 ? win32::LastSocketErrno() : EMSGSIZE;
        return false;
    }
    return true;
}

UdpClient::Received UdpClient::Receive(std::string& data, int timeoutMs, UdpEndpoint* from) {
    data.clear();
    if (fd_ < 0 || wake_.Fd() < 0 || interrupted_) {
        lastError_ = EBADF;
        return Received::Error;
    }
    // A negative time-out gives a deadline of now, which is never checked: left stays -1 and the
    // wait has no bound. With 0, a first empty read times out straight away.
    const Tick end = TickDeadline(TickCount(), timeoutMs < 0 ? 0 : static_cast<std::uint32_t>(timeoutMs));
    std::string buffer(kMaxDatagram, '\0');
    for (;;) {
        sockaddr_in addr{};
        int len = sizeof addr;
        const int got = ::recvfrom(AsSocket(fd_), buffer.data(), static_cast<int>(buffer.size()), 0,
                                   reinterpret_cast<sockaddr*>(&addr), &len);
        if (got >= 0) {
            buffer.resize(static_cast<std::size_t>(got));
            data = std::move(buffer);
            if (from) {
                from->address = addr.sin_addr.s_addr;
                from->port = ntohs(addr.sin_port);
            }
            return Received::Datagram;
        }
        const int error = ::WSAGetLastError();
        // WSAECONNRESET reports an earlier datagram that no one took: not this receive's affair.
        if (error != WSAEWOULDBLOCK && error != WSAECONNRESET) {
            lastError_ = win32::LastSocketErrno();
            return Received::Error;
        }
        int left = -1;
        if (timeoutMs >= 0) {
            const Tick now = TickCount();
            if (TickReached(now, end)) return Received::Timeout;
            // The remaining wait: with 500 ms asked and 200 gone, 300.
            left = static_cast<int>(end - now);
        }
        const bool ready = win32::WaitForSocket(AsSocket(fd_), FD_READ, AsEvent(wake_.Fd()), left);
        // The wake event is checked whether or not the wait ended on it, so an interrupt beats a
        // ready datagram.
        if (interrupted_ || ::WaitForSingleObject(AsEvent(wake_.Fd()), 0) == WAIT_OBJECT_0) {
            lastError_ = ECANCELED;
            return Received::Error;
        }
        // A wait that ended before the deadline, or a ready socket, goes round again to try
        // recvfrom.
        if (!ready && timeoutMs >= 0 && TickReached(TickCount(), end)) return Received::Timeout;
    }
}

}  // namespace platform
