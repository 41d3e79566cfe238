// The parts of the UDP client that every system shares: name lookup, the
// checks before a send, and the interrupt.
#include "platform/udp_client.h"

#include <cerrno>

#ifdef _WIN32
#include "platform/winsock_win32.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace platform {

namespace {

// The largest payload passed on to the backend; larger data fails with EMSGSIZE.
constexpr std::size_t kMaxDatagram = 65536;

}  // namespace

// A dotted address is parsed without any lookup; otherwise the name is resolved to IPv4 datagram
// addresses and the first result is used.
bool UdpClient::ResolveIpv4(const std::string& host, std::uint32_t& address) {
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

bool UdpClient::SendTo(const std::string& host, int port, std::string_view data) {
    UdpEndpoint to;
    // Ports outside 1..65535 fail with EINVAL before any name lookup.
    if (port <= 0 || port > 65535) {
        lastError_ = EINVAL;
        return false;
    }
    if (!ResolveIpv4(host, to.address)) {
        lastError_ = EADDRNOTAVAIL;
        return false;
    }
    to.port = static_cast<std::uint16_t>(port);
    return SendTo(to, data);
}

// Checks every backend shares, in this order: an open socket, then the size limit, then
// SendDatagram.
bool UdpClient::SendTo(const UdpEndpoint& to, std::string_view data) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    if (data.size() > kMaxDatagram) {
        lastError_ = EMSGSIZE;
        return false;
    }
    return SendDatagram(to, data);
}

void UdpClient::Interrupt() {
    // The flag is set before the signal is raised, so a Receive woken by the signal, or one
    // started later, sees the interrupt and returns Error.
    interrupted_ = true;
    wake_.Raise();
}

}  // namespace platform
