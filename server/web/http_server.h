#pragma once
// The web server on the event loop: HTTP/1.1 with keep-alive, routes from an
// HttpRouter, event streams from EventChannels. No thread per connection; every
// limit is answered (503 with Retry-After, 431, 413, 408) and an idle client is closed.

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/web/http_core.h"
#include "server/web/http_router.h"

namespace rumoserver {

class EventLoop;

class HttpServer {
public:
    HttpServer(EventLoop& loop, HttpRouter router, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Serves HTTPS with a certificate (chain) and its private key, PEM files; before Start.
    // False with the reason.
    bool UseTls(const std::string& certificateFile, const std::string& keyFile, std::string& error);
    // Binds and accepts on the loop; false with the reason. Port 0 picks a free one.
    bool Start(const std::string& bindAddress, int port, std::string& error);
    int Port() const { return port_; }
    std::size_t OpenStreams() const { return core_->OpenStreams(); }
    std::size_t OpenConnections() const { return core_->OpenConnections(); }

private:
    struct Acceptor;
    struct TlsSettings;  // the certificate and key, as the build's TLS holds them

    EventLoop& loop_;
    std::shared_ptr<HttpCore> core_;
    std::shared_ptr<Acceptor> acceptor_;
    std::shared_ptr<TlsSettings> tls_;
    int port_ = 0;
};

}  // namespace rumoserver
