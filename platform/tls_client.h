#pragma once
// The client side of TLS over bytes that the caller carries (a socket of its own event loop):
// Windows' own TLS (SChannel), with the server's certificate checked against the system's
// trusted authorities and its host name. The Linux build has OpenSSL through Asio for this and
// no backend here.
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class TlsClient {
public:
    // `hostName`: the name the server's certificate must be made out for (also sent as SNI).
    explicit TlsClient(const std::string& hostName);
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    enum class Step { kWantMore, kDone, kFailed };

    // One step of the handshake: takes what it uses of `received` (bytes from the server; the
    // first call with none), appends what goes to the server to `toSend`. kWantMore: send
    // `toSend`, then call again with more bytes. kDone: send `toSend`; `received` keeps what
    // came after the handshake. kFailed: Error() says why (an untrusted certificate among others).
    Step Handshake(std::string& received, std::string& toSend);

    // Appends the records that carry `plain` to `out`; false on a fault.
    bool Seal(std::string_view plain, std::string& out);

    // Takes whole records from `received` and appends their data to `plain` (maybe nothing:
    // a record may carry none). kWantMore: a record is incomplete, read more. kDone: the server
    // closed the session. kFailed: see Error().
    Step Open(std::string& received, std::string& plain);

    // The largest piece of data that one record carries.
    std::size_t RecordSize() const;

    const std::string& Error() const { return error_; }

private:
    struct Session;
    std::unique_ptr<Session> session_;
    std::string error_;
};

}  // namespace platform
