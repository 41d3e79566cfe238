#pragma once
// The limits of the web server and what all its connections share.

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/base/address_counts.h"
#include "server/web/http_router.h"

namespace rumoserver {

struct HttpLimits {
    // Open connections of one client address, and in all; past either a 503 with Retry-After.
    // Every stream is a connection too.
    std::size_t connectionsPerAddress = 100;
    std::size_t connections = 21000;
    std::size_t streamsPerAddress = 50;
    std::size_t streams = 20000;
    std::size_t headerBytes = 8 * 1024;
    // A request's head must arrive in this time, and an idle connection is closed after it.
    std::chrono::milliseconds requestTime{10000};
    std::chrono::milliseconds bodyTime{60000};
    // A stream whose reader takes no bytes for this long is closed; its page reconnects.
    std::chrono::milliseconds streamWriteTime{30000};
    // A reverse proxy whose X-Forwarded-For names the client; "" for none. Its own address
    // counts only against the limits in all.
    std::string trustedProxy;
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

    // Counts a connection of that address while it lives.
    class Connection {
    public:
        Connection(HttpCore& core, std::string address) : core_(core), address_(std::move(address)) {}
        ~Connection() { core_.CloseConnection(address_); }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

    private:
        HttpCore& core_;
        const std::string address_;
    };
    // A new connection from that address; null past a limit. Keep the core alive while it lives.
    std::shared_ptr<Connection> OpenConnection(const std::string& address);
    std::size_t OpenConnections() const;
    // Counts a new stream of that address; false past a limit.
    bool OpenStream(const std::string& address);
    void CloseStream(const std::string& address);
    std::size_t OpenStreams() const;

private:
    const HttpRouter router_;
    const HttpLimits limits_;
    boost::asio::io_context* const streamsContext_;
    AddressCounts streams_{limits_.streamsPerAddress, limits_.streams};
    mutable std::mutex mutex_;  // the connections
    std::map<std::string, std::size_t> connectionsOf_;
    std::size_t connections_ = 0;

    void CloseConnection(const std::string& address);
};

}  // namespace rumoserver
