#pragma once
// Pushes the public view to a relay on the internet (nginx with nchan; see
// rumo-relay-config) over one outbound connection with a bearer token: every
// change once, as one event for the streams of all boards and one for the
// streams of the board, and the files the relay serves (pages, JSON, PDN),
// each sent again only when it changed (a large one no oftener than its bytes
// fit a modest pace, for the venue's uplink). Runs on the event loop without a
// thread of its own and keeps only what the relay has now, never what it
// missed: after an outage it connects again with a growing pause and sends
// the current state whole. The relay's answers are read for their status only.

// Boost 1.74's awaitable.hpp uses std::exchange without including it.
// clang-format off
#include <utility>
// clang-format on
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "server/view/board_changes.h"

namespace rumoserver {

class BoardSource;
class EventLoop;
class ServerLog;

struct RelayAddress {
    bool tls = false;
    std::string host, port;
    std::string path;  // prefix of every target, without the last "/"
};

// "https://HOST[:PORT][/PATH]", or "http://..." for a loopback host only (the token would travel
// in the clear). False with the reason.
bool ParseRelayUrl(const std::string& url, RelayAddress& address, std::string& error);

// "%XX" for every byte of `text` but letters, digits and "-_.~".
std::string PercentEncoded(const std::string& text);

class RelayLink {
public:
    RelayLink(EventLoop& loop, const BoardSource& view, ServerLog& log);
    RelayLink(const RelayLink&) = delete;
    RelayLink& operator=(const RelayLink&) = delete;

    // Reads the token (one line) and starts pushing on the loop; false with the reason.
    bool Start(const std::string& url, const std::string& tokenFile, std::string& error);

    struct Totals {
        std::uint64_t connections = 0, publishes = 0, publishBytes = 0, files = 0, fileBytes = 0;
    };
    Totals Sent() const;

private:
    template <typename Stream>
    boost::asio::awaitable<void> Serve(Stream& stream);
    template <typename Stream>
    boost::asio::awaitable<void> Push(Stream& stream, bool whole);
    template <typename Stream>
    boost::asio::awaitable<void> Send(Stream& stream, const char* method, const std::string& target,
                                      const std::string& type, std::string body);
    boost::asio::awaitable<void> Run();
    boost::asio::awaitable<void> Connected();
    void Count(std::atomic<std::uint64_t>& requests, std::atomic<std::uint64_t>& bytes, std::size_t size);

    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
    const BoardSource& view_;
    ServerLog& log_;
    RelayAddress address_;
    std::string token_;
    // What the relay has, for this connection only.
    BoardChanges changes_;
    struct SentFile {
        std::size_t hash = 0;
        std::chrono::steady_clock::time_point sentAt;
    };
    std::map<std::string, SentFile> files_;  // every file sent
    std::set<std::string> held_;             // files changed since, not yet sent again
    std::uint64_t looked_ = 0;               // the view's version last pushed
    std::chrono::steady_clock::time_point lastRequest_;
    std::atomic<std::uint64_t> connections_{0}, publishes_{0}, publishBytes_{0}, fileRequests_{0}, fileBytes_{0};
};

}  // namespace rumoserver
