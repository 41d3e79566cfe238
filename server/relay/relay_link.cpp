/*
 * Pushes the public view to an HTTP relay over one kept-alive connection. Start checks the address
 * and token, then runs Run as a coroutine on a strand. Run reconnects forever with a growing
 * pause, and Connected opens a plain or TLS stream for Serve. Serve forgets everything sent before
 * and pushes the whole state, then calls Push every 250 ms. Push PUTs changed files first, with
 * large files held to a byte pace, then POSTs each change to its board's channel and all of them
 * to a shared channel. All per-connection state is touched only from that coroutine, while the
 * totals are atomics that Sent may read from anywhere.
 */
#include "server/relay/relay_link.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#ifndef _WIN32
#include <boost/asio/ssl.hpp>
#endif
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#ifdef _WIN32
#include "platform/tls_session.h"
#include "server/web/tls_stream.h"
#else
#include <boost/beast/ssl.hpp>
#endif
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>

#include "server/base/server_log.h"
#include "server/games/hall_view.h"
#include "server/view/board_json.h"
#include "server/view/web_assets.h"
#include "server/web/event_loop.h"

namespace rumoserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::use_awaitable;

namespace {

// How often the view is looked at: changes closer together go out as one.
constexpr auto kPushEvery = std::chrono::milliseconds(250);
// A quiet connection is kept open with a small request now and then.
constexpr auto kKeepAlive = std::chrono::seconds(30);
// Every step of a request (connect, handshake, write, read) ends within this.
constexpr auto kStepTime = std::chrono::seconds(15);
// The pause between reconnects starts at 1 s and doubles up to 16 s: 1, 2, 4, 8, 16, 16 and so on.
constexpr auto kFirstPause = std::chrono::seconds(1), kLongestPause = std::chrono::seconds(16);
// A file goes again at most as often as its bytes fit this pace (small ones at once).
constexpr std::size_t kFileBytesPerSecond = 16 * 1024;
// The relay's answers are status lines and a little text; anything longer is cut off.
constexpr std::size_t kAnswerBytes = 64 * 1024;
// The public pages' own files: the arbiters' pages stay in the hall.
constexpr const char* kPages[] = {"/hall.html", "/board.html", "/hall.css", "/diagram.js", "/hall.js", "/board.js"};

// Wall-clock milliseconds, passed to the change tracker together with each batch it takes.
std::int64_t MillisecondsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A prefix test: rfind at position 0 only matches at the start. Bracketed IPv6 hosts arrive here
// already stripped, so "[::1]" is compared as "::1".
bool Loopback(const std::string& host) { return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0; }

// Only the first line counts. Trailing whitespace, including a \r from a Windows line end, is
// dropped. On failure the result is empty and error is set, and Start treats empty as failure.
std::string ReadToken(const std::string& file, std::string& error) {
    std::ifstream in(file);
    std::string token;
    if (!in || !std::getline(in, token)) {
        error = "cannot read the relay token from " + file;
        return {};
    }
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
    // Printed into a header: visible characters only.
    if (token.size() < 16 || !std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; })) {
        error = "the relay token in " + file + " must be at least 16 visible characters without spaces";
        return {};
    }
    return token;
}

}  // namespace

// Keeps the unreserved URI characters and writes every other byte as %XX in upper case. For
// example, "A B" becomes "A%20B" and "/" becomes "%2F", so a board name always stays a single path
// segment. UTF-8 is encoded byte by byte.
std::string PercentEncoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            encoded += static_cast<char>(c);
        else
            encoded += std::string{'%', hex[c >> 4], hex[c & 15]};
    }
    return encoded;
}

bool ParseRelayUrl(const std::string& url, RelayAddress& address, std::string& error) {
    const auto scheme = url.find("://");
    // Without "://" the scheme is empty and rejected, so hostStart below is never computed from
    // npos.
    const std::string name = scheme == std::string::npos ? "" : url.substr(0, scheme);
    if (name != "http" && name != "https") {
        error = "the relay's address must begin with https:// (or http:// on this computer): " + url;
        return false;
    }
    address.tls = name == "https";
    const auto hostStart = scheme + 3;
    const auto slash = url.find('/', hostStart);
    const std::string authority =
        url.substr(hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart);
    address.path = slash == std::string::npos ? "" : url.substr(slash);
    while (!address.path.empty() && address.path.back() == '/') address.path.pop_back();
    std::string host = authority, port = address.tls ? "443" : "80";
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) {
            error = "bad relay address " + url;
            return false;
        }
        host = authority.substr(1, close - 1);
        // "[::1]:8080" gives host "::1" and port "8080". "[::1]" alone keeps the default port for
        // its scheme.
        if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
    } else if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    // The port must be all digits, and user information before "@" is refused outright.
    if (host.empty() || port.empty() || !std::all_of(port.begin(), port.end(), ::isdigit) ||
        authority.find('@') != std::string::npos) {
        error = "bad relay address " + url;
        return false;
    }
    if (!address.tls && !Loopback(host)) {
        error = "the relay token travels in the clear over http://: use https:// for " + host;
        return false;
    }
    address.host = host;
    address.port = port;
    return true;
}

// Every step of the relay's coroutine runs on this strand, one at a time.
RelayLink::RelayLink(EventLoop& loop, const BoardSource& view, ServerLog& log)
    : strand_(asio::make_strand(loop.Context())), view_(view), log_(log) {}

bool RelayLink::Start(const std::string& url, const std::string& tokenFile, std::string& error) {
    if (!ParseRelayUrl(url, address_, error)) return false;
    token_ = ReadToken(tokenFile, error);
    if (token_.empty()) return false;
    // Detached: Run never ends on its own, and each connection's errors are caught inside it.
    asio::co_spawn(strand_, Run(), asio::detached);
    return true;
}

RelayLink::Totals RelayLink::Sent() const {
    return {connections_.load(), publishes_.load(), publishBytes_.load(), fileRequests_.load(), fileBytes_.load()};
}

void RelayLink::Count(std::atomic<std::uint64_t>& requests, std::atomic<std::uint64_t>& bytes, std::size_t size) {
    ++requests;
    bytes += size;
}

// Each pass tries one connection until it throws, logs why along with the totals so far, then
// waits before trying again.
asio::awaitable<void> RelayLink::Run() {
    asio::steady_timer pause(strand_);
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kFirstPause);
    for (;;) {
        const auto began = std::chrono::steady_clock::now();
        std::string why;
        try {
            co_await Connected();
        } catch (const std::exception& error) {
            why = error.what();
        }
        // A connection that served a while was an outage, not a relay that turns us away.
        if (std::chrono::steady_clock::now() - began > std::chrono::minutes(1)) wait = kFirstPause;
        const auto totals = Sent();
        log_.Write("Relay " + address_.host + ":" + address_.port + " lost (" + why + "); again in " +
                   std::to_string(wait.count()) + " ms; published " + std::to_string(totals.publishes) + " (" +
                   std::to_string(totals.publishBytes) + " bytes), files " + std::to_string(totals.files) + " (" +
                   std::to_string(totals.fileBytes) + " bytes)");
        pause.expires_after(wait);
        co_await pause.async_wait(use_awaitable);
        wait = std::min<std::chrono::milliseconds>(wait * 2, kLongestPause);
    }
}

// Resolves the host again on every connection. Each step has its own 15 s deadline, and a step
// that runs out throws into Run.
asio::awaitable<void> RelayLink::Connected() {
    asio::ip::tcp::resolver resolver(strand_);
    const auto endpoints = co_await resolver.async_resolve(address_.host, address_.port, use_awaitable);
    if (!address_.tls) {
        beast::tcp_stream stream(strand_);
        stream.expires_after(kStepTime);
        co_await stream.async_connect(endpoints, use_awaitable);
        co_await Serve(stream);
        co_return;
    }
#ifdef _WIN32
    // Windows' own TLS, and the system's trusted authorities.
    TlsStream<beast::tcp_stream, platform::TlsClient> stream(beast::tcp_stream(strand_), address_.host);
    beast::get_lowest_layer(stream).expires_after(kStepTime);
    co_await beast::get_lowest_layer(stream).async_connect(endpoints, use_awaitable);
    beast::get_lowest_layer(stream).expires_after(kStepTime);
    co_await stream.Handshake();
    co_await Serve(stream);
#else
    asio::ssl::context tls(asio::ssl::context::tls_client);
    // The certificate is checked against the system's trusted authorities and must match the host
    // name. The name is also sent in the TLS handshake so the server can choose the right
    // certificate.
    tls.set_default_verify_paths();
    tls.set_verify_mode(asio::ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(strand_, tls);
    stream.set_verify_callback(asio::ssl::host_name_verification(address_.host));
    if (!SSL_set_tlsext_host_name(stream.native_handle(), address_.host.c_str()))
        throw std::runtime_error("cannot name the relay's host for TLS");
    beast::get_lowest_layer(stream).expires_after(kStepTime);
    co_await beast::get_lowest_layer(stream).async_connect(endpoints, use_awaitable);
    beast::get_lowest_layer(stream).expires_after(kStepTime);
    co_await stream.async_handshake(asio::ssl::stream_base::client, use_awaitable);
    co_await Serve(stream);
#endif
}

template <typename Stream>
asio::awaitable<void> RelayLink::Serve(Stream& stream) {
    ++connections_;
    log_.Write("Relay " + address_.host + ":" + address_.port + " connected: sending the current state");
    // The relay may have lost anything while we were away: it gets everything again.
    changes_.Forget();
    files_.clear();
    held_.clear();
    co_await Push(stream, true);
    asio::steady_timer next(strand_);
    // Only an exception from Push or the timer ends this loop, taking the connection with it.
    for (;;) {
        next.expires_after(kPushEvery);
        co_await next.async_wait(use_awaitable);
        co_await Push(stream, false);
    }
}

template <typename Stream>
asio::awaitable<void> RelayLink::Push(Stream& stream, bool whole) {
    // looked_ is the view version last taken, so a different version means new board data.
    const bool viewChanged = whole || view_.Version() != looked_;
    if (!viewChanged && held_.empty()) {
        // After 30 s without a completed request, a cheap HEAD keeps the connection from being
        // dropped as idle.
        if (std::chrono::steady_clock::now() - lastRequest_ > kKeepAlive)
            co_await Send(stream, "HEAD", "/static/hall.css", "", "");
        co_return;
    }
    std::uint64_t version = 0;
    const auto boards = view_.Boards(&version);
    // A whole push asks for changes since version 0, which means every board.
    const auto changes = viewChanged ? changes_.Take(boards, whole ? 0 : looked_, MillisecondsSinceEpoch())
                                     : std::vector<BoardChanges::Change>{};
    // Moved forward even when nothing below is sent, so the same version is not examined twice.
    looked_ = version;
    // Clocks that ran as the pages compute them change nothing the relay has.
    if (changes.empty() && !whole && held_.empty()) co_return;
    std::set<std::string> changedBoards;
    for (const auto& change : changes) changedBoards.insert(change.name);

    // The files first, so that a page that fetches one after an event finds the change in it.
    std::vector<std::pair<std::string, std::string>> files;  // path, body
    // The static pages go only on a whole push, under the /static prefix the pages load them from.
    if (whole)
        for (const char* page : kPages)
            if (const WebAsset* asset = FindWebAsset(page))
                files.emplace_back(std::string("/static") + page, asset->body);
    nlohmann::json all = nlohmann::json::array();
    std::set<std::string> rounds;
    for (const BoardView& board : boards) {
        const nlohmann::json* sent = changes_.Sent(board.name);
        all.push_back(*sent);
        if (!board.round.empty()) rounds.insert(board.round);
        const std::string json = "/api/board/" + board.name, pdn = "/board/" + board.name + ".pdn";
        // A board's JSON and PDN are rebuilt only on a whole push, when the board changed, or when
        // one of its files is still held back by the pace.
        if (!whole && !changedBoards.count(board.name) && !held_.count(json) && !held_.count(pdn)) continue;
        auto fields = BoardJson(board, true);
        UseSentClocks(fields, sent);
        files.emplace_back(json, JsonText(fields));
        // A board's PDN is sent only while its game is running.
        if (board.gameRunning) files.emplace_back(pdn, board.pdn);
    }
    files.emplace_back("/api/boards", JsonText(all));
    files.emplace_back("/games.pdn", view_.AllGamesPdn());
    for (const auto& round : rounds) files.emplace_back("/round/" + round + ".pdn", view_.RoundPdn(round));
    const auto now = std::chrono::steady_clock::now();
    for (auto& [path, body] : files) {
        // The hash of each body sent is remembered. A file whose content has not changed is
        // skipped, and any hold on it is cleared.
        const std::size_t hash = std::hash<std::string>{}(body);
        const auto found = files_.find(path);
        if (found != files_.end() && found->second.hash == hash) {
            held_.erase(path);
            continue;
        }
        // A large file that changes with every move (all games, a round, the board list) would
        // fill the hall's uplink: it goes again once its bytes fit the pace, the change held till then.
        const auto pace = std::chrono::milliseconds(body.size() * 1000 / kFileBytesPerSecond);
        // A whole push ignores the pace, and so does a file never sent before.
        if (!whole && found != files_.end() && now - found->second.sentAt < pace) {
            held_.insert(path);
            continue;
        }
        // Each segment after the leading "/" is encoded separately. For example, "/api/board/A B"
        // becomes "/relay/files/api/board/A%20B".
        std::string target = "/relay/files";
        std::size_t from = 1;
        for (std::size_t slash = path.find('/', from);; slash = path.find('/', from)) {
            target += "/" + PercentEncoded(path.substr(from, slash == std::string::npos ? slash : slash - from));
            if (slash == std::string::npos) break;
            from = slash + 1;
        }
        // The size is taken before the body is moved into the request.
        const std::size_t size = body.size();
        co_await Send(stream, "PUT", target, "application/octet-stream", std::move(body));
        Count(fileRequests_, fileBytes_, size);
        files_[path] = {hash, now};
        held_.erase(path);
    }
    // Reached with no changes only when held files came due, and then there is nothing to publish.
    if (changes.empty() && !whole) co_return;

    // Then every change once: to the streams of all boards, and to the streams of its board.
    nlohmann::json changed = nlohmann::json::array();
    std::uint64_t newest = 0;
    for (const auto& change : changes) {
        const std::string body = JsonText(change.fields);
        // Each change goes to its own board's channel, then every change together as one array to
        // the shared channel.
        co_await Send(stream, "POST", "/relay/publish/board/" + PercentEncoded(change.name), "application/json", body);
        Count(publishes_, publishBytes_, body.size());
        changed.push_back(change.fields);
        // Used only for the log line. A change without a "version" field counts as 0.
        newest = std::max<std::uint64_t>(newest, change.fields.value("version", 0));
    }
    const std::string body = JsonText(changed);
    co_await Send(stream, "POST", "/relay/publish/all", "application/json", body);
    Count(publishes_, publishBytes_, body.size());
    log_.Write("Relay published changes up to version " + std::to_string(newest) + ": " + std::to_string(body.size()) +
               " bytes to all, " + std::to_string(changes.size()) + " to their boards");
}

template <typename Stream>
asio::awaitable<void> RelayLink::Send(Stream& stream, const char* method, const std::string& target,
                                      const std::string& type, std::string body) {
    // HTTP/1.1, with the path prefix from the relay's address.
    http::request<http::string_body> request(http::string_to_verb(method), address_.path + target, 11);
    request.set(http::field::host, address_.host);
    request.set(http::field::authorization, "Bearer " + token_);
    if (!type.empty()) request.set(http::field::content_type, type);
    request.body() = std::move(body);
    // Sets Content-Length from the body. A HEAD request is left without it.
    if (request.method() != http::verb::head) request.prepare_payload();
    request.keep_alive(true);
    beast::get_lowest_layer(stream).expires_after(kStepTime);
    co_await http::async_write(stream, request, use_awaitable);

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> answer;
    // An answer body longer than 64 KiB fails the read, which throws and ends the connection.
    answer.body_limit(kAnswerBytes);
    // The answer to a HEAD has no body, so the parser must not wait for one.
    if (request.method() == http::verb::head) answer.skip(true);
    beast::get_lowest_layer(stream).expires_after(kStepTime);
    co_await http::async_read(stream, buffer, answer, use_awaitable);
    // Set only after a complete answer, and read by Push to decide when a keep-alive is due.
    lastRequest_ = std::chrono::steady_clock::now();
    const unsigned status = answer.get().result_int();
    // Any status outside 2xx throws, so Run logs it and reconnects after its pause.
    if (status < 200 || status > 299)
        throw std::runtime_error("the relay answered " + std::to_string(status) + " to " + method + " " + target);
    if (!answer.get().keep_alive()) throw std::runtime_error("the relay closed the connection");
}

}  // namespace rumoserver
