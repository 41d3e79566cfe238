#include "platform/udp_client.h"

#include <cerrno>

#include "platform/tick.h"
#include "platform/winsock_win32.h"

namespace platform {

namespace {

constexpr std::size_t kMaxDatagram = 65536;

SOCKET AsSocket(NativeHandle handle) { return static_cast<SOCKET>(handle); }
HANDLE AsEvent(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

bool Resolve(const std::string& host, std::uint32_t& address) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.c_str(), &parsed) == 1) {
        address = parsed.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

}  // namespace

UdpClient::UdpClient() {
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
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    wakeFd_ = event ? reinterpret_cast<NativeHandle>(event) : -1;
}

UdpClient::~UdpClient() {
    if (fd_ >= 0) ::closesocket(AsSocket(fd_));
    if (wakeFd_ >= 0) ::CloseHandle(AsEvent(wakeFd_));
}

bool UdpClient::Bind(const std::string& address, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    std::uint32_t host = htonl(INADDR_ANY);
    if (!address.empty() && !Resolve(address, host)) {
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

bool UdpClient::SendTo(const std::string& host, int port, std::string_view data) {
    UdpEndpoint to;
    if (port <= 0 || port > 65535) {
        lastError_ = EINVAL;
        return false;
    }
    if (!Resolve(host, to.address)) {
        lastError_ = EADDRNOTAVAIL;
        return false;
    }
    to.port = static_cast<std::uint16_t>(port);
    return SendTo(to, data);
}

bool UdpClient::SendTo(const UdpEndpoint& to, std::string_view data) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(to.port);
    addr.sin_addr.s_addr = to.address;
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    if (data.size() > kMaxDatagram) {
        lastError_ = EMSGSIZE;
        return false;
    }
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
    if (fd_ < 0 || wakeFd_ < 0 || interrupted_) {
        lastError_ = EBADF;
        return Received::Error;
    }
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
            left = static_cast<int>(end - now);
        }
        const bool ready = win32::WaitForSocket(AsSocket(fd_), FD_READ, AsEvent(wakeFd_), left);
        if (interrupted_ || ::WaitForSingleObject(AsEvent(wakeFd_), 0) == WAIT_OBJECT_0) {
            lastError_ = ECANCELED;
            return Received::Error;
        }
        if (!ready && timeoutMs >= 0 && TickReached(TickCount(), end)) return Received::Timeout;
    }
}

void UdpClient::Interrupt() {
    interrupted_ = true;
    if (wakeFd_ >= 0) ::SetEvent(AsEvent(wakeFd_));
}

}  // namespace platform
