#pragma once
// The limits of the web server and what all its connections share.

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "server/web/http_router.h"

namespace rumoserver {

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

}  // namespace rumoserver
