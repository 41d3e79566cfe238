#pragma once
// A listening TCP socket on 127.0.0.1 for tests of the socket layer.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <string>

// The few calls that differ between Winsock and BSD sockets. Test sockets are
// kept as int on both (Winsock's handles are small numbers).
#ifdef _WIN32
using SocketLength = int;
inline void CloseSocket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
inline int OpenTcpSocket() {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    return static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
}
inline int AcceptSocket(int fd) { return static_cast<int>(::accept(static_cast<SOCKET>(fd), nullptr, nullptr)); }
constexpr int kSendFlags = 0;
#else
using SocketLength = socklen_t;
inline void CloseSocket(int fd) { ::close(fd); }
inline int OpenTcpSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
inline int AcceptSocket(int fd) { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 8) {
        fd_ = OpenTcpSocket();
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        SocketLength len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, backlog) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~LoopbackListener() { CloseSocket(fd_); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int Port() const { return port_; }
    // The next connection, blocking; -1 on failure.
    int Accept() { return AcceptSocket(fd_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

inline bool SendText(int fd, const std::string& text) {
    return ::send(fd, text.data(), static_cast<int>(text.size()), kSendFlags) == static_cast<int>(text.size());
}

// Reads until the peer closes.
inline std::string ReceiveAll(int fd) {
    std::string all;
    char chunk[4096];
    for (int n; (n = static_cast<int>(::recv(fd, chunk, sizeof chunk, 0))) > 0;)
        all.append(chunk, static_cast<std::size_t>(n));
    return all;
}
