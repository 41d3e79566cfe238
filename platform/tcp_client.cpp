// The parts of the TCP client that every system shares: the connection's
// state and wake, and lines and byte counts cut from what the backend's
// FillBuffer brought in.
#include "platform/tcp_client.h"

#include <algorithm>

namespace platform {

TcpClient::~TcpClient() { Close(); }

bool TcpClient::Connect(const std::string& host, int port, int timeoutMs) {
    Close();
    host_ = host;
    port_ = port;
    if (aborted_ || wake_.Fd() < 0 || port <= 0 || port > 65535) return false;
    // A wake left by the last Shutdown would end this connection's first wait;
    // one of Abort stays.
    wake_.Clear();
    if (aborted_) wake_.Raise();

    const NativeHandle connected = ConnectSocket(host, port, timeoutMs);
    if (connected < 0) return false;
    std::lock_guard writeLock(writeMutex_);
    std::lock_guard stateLock(stateMutex_);
    fd_ = connected;
    connected_ = !aborted_;
    buffer_.clear();
    bufferPos_ = 0;
    return connected_;
}

bool TcpClient::IsConnected() const {
    std::lock_guard lock(stateMutex_);
    return connected_;
}

void TcpClient::Abort() {
    aborted_ = true;
    wake_.Raise();
    Shutdown();
}

void TcpClient::Close() {
    Shutdown();
    std::lock_guard writeLock(writeMutex_);
    std::lock_guard stateLock(stateMutex_);
    CloseLocked();
}

bool TcpClient::ReadLine(std::string& line, std::size_t maxBytes) {
    std::size_t searchFrom = bufferPos_;
    for (;;) {
        const std::size_t lf = buffer_.find('\n', searchFrom);
        if (lf != std::string::npos) {
            std::size_t end = lf;
            if (end > bufferPos_ && buffer_[end - 1] == '\r') --end;
            if (end - bufferPos_ > maxBytes) return false;
            line.assign(buffer_, bufferPos_, end - bufferPos_);
            bufferPos_ = lf + 1;
            return true;
        }
        if (buffer_.size() - bufferPos_ > maxBytes + 1) return false;
        const std::size_t scanned = buffer_.size() - bufferPos_;
        if (!FillBuffer()) return false;
        searchFrom = scanned;  // FillBuffer moved the unread bytes to the front
    }
}

bool TcpClient::ReadBytes(std::string& out, std::size_t n) {
    out.clear();
    while (out.size() < n) {
        if (bufferPos_ == buffer_.size() && !FillBuffer()) return false;
        const std::size_t take = std::min(n - out.size(), buffer_.size() - bufferPos_);
        out.append(buffer_, bufferPos_, take);
        bufferPos_ += take;
    }
    return true;
}

}  // namespace platform
