/*
 * POSIX backend of TcpClient on non-blocking sockets. Every wait polls the socket together with
 * the wake fd, so Abort returns at once. Shutdown calls shutdown(), which lets a blocked poll see
 * the socket ready. Connect tries each resolved address in turn. Reads and writes wait only after
 * EAGAIN.
 */
#include "platform/tcp_client.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// This is the stack chunk that each FillBuffer receives into.
constexpr std::size_t kReadChunk = 64 * 1024;

// Waits for the socket or the wake fd; false on time-out, wake or poll failure.
bool WaitFor(int fd, short events, int wakeFd, int timeoutMs) {
    // The wake fd comes second, and its readability wins even when the socket is ready too; poll
    // returning 0 is the time-out, and -1 waits forever.
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || (fds[1].revents & POLLIN)) return false;
        return true;
    }
}

}  // namespace

TcpClient::TcpClient() = default;

NativeHandle TcpClient::ConnectSocket(const std::string& host, int port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The port is passed to getaddrinfo as a numeric service string.
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;

    int connectedFd = -1;
    for (addrinfo* a = found; a && connectedFd < 0 && !aborted_; a = a->ai_next) {
        // The socket is non-blocking so that connect can be bounded by timeoutMs and ended by the
        // wake fd.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        // EINPROGRESS means the connect is pending; after the socket becomes writable, SO_ERROR
        // gives the outcome.
        if (!ok && errno == EINPROGRESS && WaitFor(fd, POLLOUT, wake_.Fd(), timeoutMs)) {
            int error = 0;
            socklen_t len = sizeof error;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
        }
        if (ok)
            connectedFd = fd;
        else
            ::close(fd);
    }
    ::freeaddrinfo(found);
    return connectedFd;
}

bool TcpClient::WaitReadable() { return fd_ >= 0 && WaitFor(fd_, POLLIN, wake_.Fd(), -1); }

bool TcpClient::FillBuffer() {
    // Unread bytes are moved to the front before appending, which ReadLine relies on when it
    // resumes its search.
    if (bufferPos_ > 0) {
        buffer_.erase(0, bufferPos_);
        bufferPos_ = 0;
    }
    char chunk[kReadChunk];
    for (;;) {
        if (aborted_ || !WaitReadable()) return false;
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        // recv returning 0 is an orderly close. EAGAIN or EINTR after a poll wake-up just loops
        // back to wait again.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    }
}

bool TcpClient::WriteAll(const void* data, std::size_t size) {
    std::lock_guard writeLock(writeMutex_);
    // The fd is copied under stateMutex_, so send runs without blocking Shutdown, while
    // writeMutex_ keeps Connect and Close from swapping the fd.
    int fd;
    {
        std::lock_guard stateLock(stateMutex_);
        if (!connected_) return false;
        fd = fd_;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE.
        const ssize_t n = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !aborted_ && WaitFor(fd, POLLOUT, wake_.Fd(), -1))
            continue;
        // Any failed write shuts the connection down.
        Shutdown();
        return false;
    }
    return true;
}

bool TcpClient::SetNoDelay(bool on) {
    std::lock_guard lock(stateMutex_);
    const int flag = on ? 1 : 0;
    return fd_ >= 0 && ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag) == 0;
}

void TcpClient::Shutdown() {
    std::lock_guard lock(stateMutex_);
    // shutdown rather than close leaves the fd valid for other threads, and it ends their blocked
    // polls.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    connected_ = false;
}

// Callers hold both locks, as Close does.
void TcpClient::CloseLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    connected_ = false;
    buffer_.clear();
    bufferPos_ = 0;
}

}  // namespace platform
