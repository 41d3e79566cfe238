/*
 * Implements the UDP client on POSIX sockets. The constructor opens an IPv4 datagram socket with
 * close-on-exec; on failure fd_ stays negative and errno goes to lastError_. Receive waits in poll
 * on both the socket and the wake signal's descriptor, then reads without blocking, so Interrupt
 * can end a wait from another thread.
 */
#include "platform/udp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t kMaxDatagram = 65536;

}  // namespace

UdpClient::UdpClient() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) lastError_ = errno;
}

UdpClient::~UdpClient() {
    if (fd_ >= 0) ::close(fd_);
}

// An empty address binds to every interface; port 0 leaves the choice to the system, and LocalPort
// then reports it.
bool UdpClient::Bind(const std::string& address, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.empty() && !ResolveIpv4(address, addr.sin_addr.s_addr)) {
        lastError_ = EADDRNOTAVAIL;
        return false;
    }
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        lastError_ = errno;
        return false;
    }
    return true;
}

// Returns 0 when there is no socket or the query fails.
int UdpClient::LocalPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

bool UdpClient::SetBroadcast(bool on) {
    const int flag = on ? 1 : 0;
    if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &flag, sizeof flag) != 0) {
        lastError_ = fd_ < 0 ? EBADF : errno;
        return false;
    }
    return true;
}

bool UdpClient::SendDatagram(const UdpEndpoint& to, std::string_view data) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(to.port);
    addr.sin_addr.s_addr = to.address;
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE. A send that takes fewer bytes than
    // given is reported as EMSGSIZE.
    const ssize_t n =
        ::sendto(fd_, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (n != static_cast<ssize_t>(data.size())) {
        lastError_ = n < 0 ? errno : EMSGSIZE;
        return false;
    }
    return true;
}

UdpClient::Received UdpClient::Receive(std::string& data, int timeoutMs, UdpEndpoint* from) {
    data.clear();
    // Once interrupted, every Receive fails at once.
    if (fd_ < 0 || wake_.Fd() < 0 || interrupted_) {
        lastError_ = EBADF;
        return Received::Error;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_.Fd(), POLLIN, 0}};
    int n;
    // A poll cut short by a signal starts again with the full time-out.
    do n = ::poll(fds, 2, timeoutMs);
    while (n < 0 && errno == EINTR);
    // A raised wake signal wins even when a datagram is also waiting, and is reported as
    // ECANCELED.
    if (n < 0 || (fds[1].revents & POLLIN)) {
        lastError_ = n < 0 ? errno : ECANCELED;
        return Received::Error;
    }
    if (n == 0) return Received::Timeout;

    std::string buffer(kMaxDatagram, '\0');
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // With MSG_DONTWAIT, a datagram that poll saw but that is gone by now returns at once as a
    // time-out instead of blocking.
    const ssize_t got =
        ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), &len);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Received::Timeout;
        lastError_ = errno;
        return Received::Error;
    }
    buffer.resize(static_cast<std::size_t>(got));
    data = std::move(buffer);
    if (from) {
        from->address = addr.sin_addr.s_addr;
        from->port = ntohs(addr.sin_port);
    }
    return Received::Datagram;
}

}  // namespace platform
