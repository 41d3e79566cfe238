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

#include "tools/rumo-server/http_router.h"

namespace boost::asio::ssl {
class context;
}

namespace rumoserver {

class EventLoop;

struct HttpLimits {
    std::size_t streamsPerAddress = 50;
    std::size_t streams = 20000;
    std::size_t headerBytes = 8 * 1024;
    // A request's head must arrive in this time, and an idle connection is closed after it.
    std::chrono::milliseconds requestTime{10000};
    std::chrono::milliseconds bodyTime{60000};
    // A stream whose reader takes no bytes for this long is closed; its page reconnects.
    std::chrono::milliseconds streamWriteTime{30000};
};

// What every connection shares; kept alive by the connections themselves.
class HttpCore {
public:
    HttpCore(HttpRouter router, HttpLimits limits, boost::asio::io_context* streams)
        : router_(std::move(router)), limits_(limits), streamsContext_(streams) {}
    // Where event streams are served, apart from the requests; null for the same place.
    boost::asio::io_context* StreamsContext() const { return streamsContext_; }

    const HttpRouter& Router() const { return router_; }
    const HttpLimits& Limits() const { return limits_; }
    // Counts a new stream of that address; false past a limit.
    bool OpenStream(const std::string& address);
    void CloseStream(const std::string& address);
    std::size_t OpenStreams() const;

private:
    const HttpRouter router_;
    const HttpLimits limits_;
    boost::asio::io_context* const streamsContext_;
    mutable std::mutex mutex_;
    std::map<std::string, std::size_t> streamsOf_;
    std::size_t streams_ = 0;
};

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

private:
    struct Acceptor;

    EventLoop& loop_;
    std::shared_ptr<HttpCore> core_;
    std::shared_ptr<Acceptor> acceptor_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    int port_ = 0;
};

}  // namespace rumoserver
