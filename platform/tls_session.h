#pragma once
// TLS over bytes that the caller carries (a socket of its own event loop), for the Windows build:
// the client with Windows' own TLS (SChannel), the server's certificate checked against the
// system's trusted authorities and its host name; the server with mbed TLS, since Windows' own
// needs its key in the system's store and wine has no server side to test one on. The Linux
// build has OpenSSL through Asio for both and no backend here.
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class TlsStep { kWantMore, kDone, kFailed };

// Both ends offer the same calls:
//   Handshake(received, toSend): one step; takes what it uses of `received` (bytes from the peer;
//     none at first), appends what goes to the peer to `toSend`. kWantMore: send `toSend`, then call
//     again with more bytes. kDone: send `toSend`; `received` keeps what came after the handshake.
//     kFailed: Error() says why (an untrusted certificate among others).
//   Seal(plain, out): appends the records that carry `plain` to `out`; false on a fault.
//   Open(received, plain): takes whole records from `received`, appends their data to `plain`
//     (maybe nothing). kWantMore: read more. kDone: the peer closed the session. kFailed: Error().
//   RecordSize(): the largest piece of data that one record carries.

class TlsClient {
public:
    // `hostName`: the name the server's certificate must be made out for (also sent as SNI).
    explicit TlsClient(const std::string& hostName);
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    TlsStep Handshake(std::string& received, std::string& toSend);
    bool Seal(std::string_view plain, std::string& out);
    TlsStep Open(std::string& received, std::string& plain);
    std::size_t RecordSize() const;
    const std::string& Error() const { return error_; }

private:
    struct Session;
    std::unique_ptr<Session> session_;
    std::string error_;
};

// A server's certificate (with its chain) and private key, read once for all its connections.
class TlsServerCredentials {
public:
    TlsServerCredentials();
    ~TlsServerCredentials();
    TlsServerCredentials(const TlsServerCredentials&) = delete;
    TlsServerCredentials& operator=(const TlsServerCredentials&) = delete;

    // PEM files; false with the reason.
    bool Load(const std::string& certificateFile, const std::string& keyFile, std::string& error);

private:
    friend class TlsServer;
    struct State;
    std::unique_ptr<State> state_;
};

class TlsServer {
public:
    // The session keeps `credentials` (loaded) for its life.
    explicit TlsServer(std::shared_ptr<const TlsServerCredentials> credentials);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    TlsStep Handshake(std::string& received, std::string& toSend);
    bool Seal(std::string_view plain, std::string& out);
    TlsStep Open(std::string& received, std::string& plain);
    std::size_t RecordSize() const;
    const std::string& Error() const { return error_; }

private:
    struct Session;
    std::unique_ptr<Session> session_;
    std::string error_;
};

}  // namespace platform
