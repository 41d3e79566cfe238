/*
 * Accepts TCP connections on the event loop and hands each one, after an optional TLS handshake,
 * to an HttpSession. All sessions share one HttpCore holding the router, the limits and the
 * counts. Start binds and listens, then posts the first Accept onto the acceptor's strand; each
 * accepted socket re-arms Accept until the acceptor is closed, which the destructor does on that
 * strand. UseTls has to succeed before Start, because the acceptor takes tls_ when it is built.
 * Helpers alongside build and compare entity tags and check paths for parent-directory segments.
 */
#include "server/web/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#ifdef _WIN32
#include <boost/asio/co_spawn.hpp>

#include "platform/tls_session.h"
#include "server/web/tls_stream.h"
#else
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#endif
#include <cinttypes>
#include <cstdio>

#include "server/web/event_loop.h"
#include "server/web/http_session.h"

namespace rumoserver {

namespace net = boost::asio;
using tcp = net::ip::tcp;

std::string EntityTag(const std::string& body) {
    // The tag is the 64-bit hash of the body written as 16 hex digits in quotes, so the same body
    // always gives the same tag.
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const unsigned char c : body) hash = (hash ^ c) * 1099511628211ull;
    char text[24];
    std::snprintf(text, sizeof text, "\"%016" PRIx64 "\"", hash);
    return text;
}

bool TagMatches(const std::string& ifNoneMatch, const std::string& tag) {
    std::size_t start = 0;
    // Splits the header on commas. After the last item, start passes the end and the loop stops.
    // An empty header is checked once, as an empty item that matches nothing.
    while (start <= ifNoneMatch.size()) {
        auto comma = ifNoneMatch.find(',', start);
        if (comma == std::string::npos) comma = ifNoneMatch.size();
        std::string one = ifNoneMatch.substr(start, comma - start);
        while (!one.empty() && one.front() == ' ') one.erase(0, 1);
        while (!one.empty() && one.back() == ' ') one.pop_back();
        // A weak tag W/"x" compares as "x", and "*" matches any tag.
        if (one.rfind("W/", 0) == 0) one.erase(0, 2);
        if (one == "*" || one == tag) return true;
        start = comma + 1;
    }
    return false;
}

bool SoundPath(const std::string& path) {
    // A path must begin with "/", and "/.." may appear only inside a longer name. "/a/../b" and
    // "/.." fail, while "/a/..b" passes.
    if (path.empty() || path.front() != '/') return false;
    const std::string dots = "/..";
    for (auto at = path.find(dots); at != std::string::npos; at = path.find(dots, at + 1))
        if (at + dots.size() == path.size() || path[at + dots.size()] == '/') return false;
    return true;
}

#ifdef _WIN32
struct HttpServer::TlsSettings {
    std::shared_ptr<platform::TlsServerCredentials> credentials = std::make_shared<platform::TlsServerCredentials>();
};
#else
struct HttpServer::TlsSettings {
    net::ssl::context context{net::ssl::context::tls_server};
};
#endif

// Owns the listening socket. Each pending accept callback and the pause timer's handler hold a
// shared_ptr to it, so it lives while an accept or a retry is pending.
struct HttpServer::Acceptor : std::enable_shared_from_this<Acceptor> {
    Acceptor(net::io_context& io, std::shared_ptr<HttpCore> httpCore, std::shared_ptr<TlsSettings> tlsSettings)
        : io(io), acceptor(net::make_strand(io)), pause(acceptor.get_executor()), core(std::move(httpCore)),
          tls(std::move(tlsSettings)) {}

    // The TLS handshake first, within the time a request's head has; then the same session.
    void Secure(tcp::socket socket, std::string address, std::shared_ptr<HttpCore::Connection> connection) {
#ifdef _WIN32
        using Stream = TlsStream<beast::tcp_stream, platform::TlsServer>;
        auto stream = std::make_shared<Stream>(beast::tcp_stream(std::move(socket)), tls->credentials);
        // The handshake gets the deadline of a request's head. If it fails, the stream goes, and
        // the connection's count with it, once the handler's captures are released.
        beast::get_lowest_layer(*stream).expires_after(core->Limits().requestTime);
        net::co_spawn(stream->get_executor(), stream->Handshake(),
                      [stream, core = core, address = std::move(address),
                       connection = std::move(connection)](std::exception_ptr failed) mutable {
                          if (failed) return;
                          beast::get_lowest_layer(*stream).expires_never();
                          std::make_shared<HttpSession<Stream>>(std::move(*stream), core, address, true,
                                                                std::move(connection))
                              ->Run();
                      });
#else
        using Stream = beast::ssl_stream<beast::tcp_stream>;
        auto stream = std::make_shared<Stream>(beast::tcp_stream(std::move(socket)), tls->context);
        beast::get_lowest_layer(*stream).expires_after(core->Limits().requestTime);
        stream->async_handshake(
            net::ssl::stream_base::server, [stream, core = core, address = std::move(address),
                                            connection = std::move(connection)](beast::error_code error) mutable {
                if (error) return;
                beast::get_lowest_layer(*stream).expires_never();
                std::make_shared<HttpSession<Stream>>(std::move(*stream), core, address, true, std::move(connection))
                    ->Run();
            });
#endif
    }

    void Accept() {
        acceptor.async_accept(
            net::make_strand(io), [self = shared_from_this()](beast::error_code error, tcp::socket socket) {
                // Aborted means the acceptor was closed. Returning without a new accept ends the
                // chain and lets the Acceptor be freed.
                if (error == net::error::operation_aborted || !self->acceptor.is_open()) return;
                if (error) {
                    // Out of file descriptors, most likely: try again shortly rather than spin.
                    self->pause.expires_after(std::chrono::milliseconds(100));
                    self->pause.async_wait([self](beast::error_code) { self->Accept(); });
                    return;
                }
                beast::error_code ignored;
                const auto peer = socket.remote_endpoint(ignored);
                socket.set_option(tcp::no_delay(true), ignored);
                const std::string address = peer.address().to_string();
                // Past a limit the connection is still taken, to be answered 503.
                auto connection = self->core->OpenConnection(address);
                if (self->tls)
                    self->Secure(std::move(socket), address, std::move(connection));
                else
                    std::make_shared<HttpSession<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), self->core,
                                                                     address, false, std::move(connection))
                        ->Run();
                self->Accept();
            });
    }

    net::io_context& io;
    tcp::acceptor acceptor;
    net::steady_timer pause;
    std::shared_ptr<HttpCore> core;
    std::shared_ptr<TlsSettings> tls;  // null for plain HTTP
};

#ifdef _WIN32
bool HttpServer::UseTls(const std::string& certificateFile, const std::string& keyFile, std::string& error) {
    auto settings = std::make_shared<TlsSettings>();
    if (!settings->credentials->Load(certificateFile, keyFile, error)) return false;
    tls_ = std::move(settings);
    return true;
}
#else
bool HttpServer::UseTls(const std::string& certificateFile, const std::string& keyFile, std::string& error) {
    auto settings = std::make_shared<TlsSettings>();
    net::ssl::context& context = settings->context;
    beast::error_code failed;
    // Turns off SSL 2 and 3 and TLS 1.0 and 1.1, and uses a fresh key for each DH exchange.
    context.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                            net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 |
                            net::ssl::context::single_dh_use,
                        failed);
    // The certificate file is read as a chain and the key as PEM. Each step runs only if those
    // before it succeeded.
    if (!failed) context.use_certificate_chain_file(certificateFile, failed);
    if (failed) {
        error = "cannot use the certificate " + certificateFile + ": " + failed.message();
        return false;
    }
    context.use_private_key_file(keyFile, net::ssl::context::pem, failed);
    if (failed) {
        error = "cannot use the private key " + keyFile + ": " + failed.message();
        return false;
    }
    // tls_ is replaced only on success, so a failed call leaves the server as it was.
    tls_ = std::move(settings);
    return true;
}
#endif

HttpServer::HttpServer(EventLoop& loop, HttpRouter router, HttpLimits limits)
    : loop_(loop), core_(std::make_shared<HttpCore>(std::move(router), limits, &loop.StreamsContext())) {}

HttpServer::~HttpServer() {
    if (!acceptor_) return;
    // Closed on its strand; connections already open end with the loop.
    net::post(acceptor_->acceptor.get_executor(), [acceptor = acceptor_] {
        beast::error_code ignored;
        acceptor->acceptor.close(ignored);
    });
}

bool HttpServer::Start(const std::string& bindAddress, int port, std::string& error) {
    auto acceptor = std::make_shared<Acceptor>(loop_.Context(), core_, tls_);
    beast::error_code failed;
    // An empty bind address listens on every IPv4 interface.
    const auto address = net::ip::make_address(bindAddress.empty() ? "0.0.0.0" : bindAddress, failed);
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    if (!failed) acceptor->acceptor.open(endpoint.protocol(), failed);
    if (!failed) acceptor->acceptor.set_option(net::socket_base::reuse_address(true), failed);
    if (!failed) acceptor->acceptor.bind(endpoint, failed);
    if (!failed) acceptor->acceptor.listen(net::socket_base::max_listen_connections, failed);
    if (failed) {
        error = "cannot serve the web view on " + bindAddress + ":" + std::to_string(port) + ": " + failed.message();
        return false;
    }
    // Read back from the socket, so a requested port 0 reports the port the system chose.
    port_ = acceptor->acceptor.local_endpoint().port();
    acceptor_ = acceptor;
    // The first accept runs on the acceptor's strand, like every later one.
    net::post(acceptor->acceptor.get_executor(), [acceptor] { acceptor->Accept(); });
    return true;
}

}  // namespace rumoserver
