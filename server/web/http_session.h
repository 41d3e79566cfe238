#pragma once
// One connection of the web server, over any stream Beast can read and write:
// beast::tcp_stream, or an ssl_stream over one (its handshake done before Run).

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "server/web/event_channel.h"
#include "server/web/http_core.h"

namespace rumoserver {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// "\"...\"" naming a body; the same body always gets the same tag.
std::string EntityTag(const std::string& body);
// Whether an If-None-Match value names this tag (or "*").
bool TagMatches(const std::string& ifNoneMatch, const std::string& tag);
// A decoded path that begins with "/" and climbs nowhere ("..").
bool SoundPath(const std::string& path);

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    HttpSession(Stream stream, std::shared_ptr<HttpCore> core, std::string address, bool secure)
        : stream_(std::move(stream)), headTimer_(stream_.get_executor()), core_(std::move(core)),
          address_(std::move(address)), secure_(secure) {}
    ~HttpSession() {
        if (streaming_) core_->CloseStream(address_);
    }

    void Run() { ReadHead(); }

private:
    auto& Socket() { return beast::get_lowest_layer(stream_).socket(); }
    void Expire(std::chrono::milliseconds after) { beast::get_lowest_layer(stream_).expires_after(after); }

    void ReadHead() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(core_->Limits().headerBytes));
        // A declared length is checked against the route's limit once the route's gate has let the request in.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // Our own timer, not the stream's: that one would close the socket before a 408 could go out.
        beast::get_lowest_layer(stream_).expires_never();
        headLate_ = false;
        headTimer_.expires_after(core_->Limits().requestTime);
        headTimer_.async_wait([weak = this->weak_from_this()](beast::error_code error) {
            auto self = weak.lock();
            if (error || !self) return;
            self->headLate_ = true;
            beast::error_code ignored;
            self->Socket().cancel(ignored);
        });
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                                    self->headTimer_.cancel();
                                    self->OnHead(error);
                                });
    }

    void OnHead(beast::error_code error) {
        if (error == boost::asio::error::operation_aborted && headLate_) error = beast::error::timeout;
        if (error) return Refuse(error);
        const auto& head = parser_->get();
        request_ = HttpRequest{};
        request_.method = std::string(head.method_string());
        request_.target = std::string(head.target());
        request_.clientAddress = address_;
        request_.secure = secure_;
        const auto question = request_.target.find('?');
        auto path = PercentDecode(std::string_view(request_.target).substr(0, question));
        if (question != std::string::npos) request_.query = request_.target.substr(question + 1);
        if (!path || !SoundPath(*path)) return Answer(Plain(400, "bad path\n"), false);
        request_.path = std::move(*path);
        HttpRouter::Match match;
        route_ = core_->Router().Find(request_.method, request_.path, match);
        if (!route_) {
            // The body, if any, is not read: the connection closes after the answer.
            if (match == HttpRouter::Match::WrongMethod) return Answer(Plain(405, "method not allowed\n"), false);
            return Answer(Plain(404, "not found\n"), false);
        }
        if (route_->options.prefix) request_.rest = request_.path.substr(route_->path.size());
        for (const auto& field : head) {
            std::string name(field.name_string());
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            request_.headers.emplace_back(std::move(name), std::string(field.value()));
        }
        // Who may send a body is known before a byte of it is read.
        if (route_->options.gate) {
            HttpResponse refusal;
            bool admitted = false;
            try {
                admitted = route_->options.gate(request_, refusal);
            } catch (const std::exception&) {
                refusal = Plain(500, "internal error\n");
            }
            if (!admitted) return Answer(std::move(refusal), false);
        }
        // A declared length past the route's limit is refused before the body comes.
        const auto length = parser_->content_length();
        if (length && *length > route_->options.maxBody) return Refuse(http::error::body_limit);
        parser_->body_limit(route_->options.maxBody);
        if (parser_->is_done()) return OnBody({});
        Expire(core_->Limits().bodyTime);
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code e, std::size_t) { self->OnBody(e); });
    }

    void OnBody(beast::error_code error) {
        if (error) return Refuse(error);
        auto message = parser_->release();
        request_.body = std::move(message.body());
        HttpResponse response;
        try {
            route_->handler(request_, response);
        } catch (const std::exception&) {
            response = Plain(500, "internal error\n");
        }
        if (response.events) return StartStream(std::move(response));
        Answer(std::move(response), message.keep_alive());
    }

    // A request that could not be read whole: answered when there is something to answer, then closed.
    void Refuse(beast::error_code error) {
        if (error == http::error::header_limit) return Answer(Plain(431, "request header too large\n"), false);
        if (error == http::error::body_limit) return Answer(Plain(413, "request body too large\n"), false);
        const bool begun = buffer_.size() > 0 || (parser_ && parser_->got_some());
        if (error == beast::error::timeout && begun) return Answer(Plain(408, "request timeout\n"), false);
        if (error == http::error::end_of_stream || error == beast::error::timeout || !begun) return Close();
        Answer(Plain(400, "bad request\n"), false);
    }

    static HttpResponse Plain(int status, std::string text) {
        HttpResponse response;
        response.Send(status, "text/plain; charset=utf-8", std::move(text));
        return response;
    }

    void Answer(HttpResponse response, bool keepAlive) {
        reply_ = {};
        reply_.version(11);
        reply_.result(static_cast<unsigned>(response.status));
        for (auto& [name, value] : response.headers) reply_.insert(name, value);
        const bool head = request_.method == "HEAD";
        const auto* ifNoneMatch = request_.Header("if-none-match");
        if (response.status == 200 && !response.body.empty() && (request_.method == "GET" || head)) {
            if (!response.Header("ETag")) reply_.set(http::field::etag, EntityTag(response.body));
            if (ifNoneMatch && TagMatches(*ifNoneMatch, std::string(reply_[http::field::etag]))) {
                reply_.result(http::status::not_modified);
                reply_.erase(http::field::content_type);
                response.body.clear();
            }
        }
        if (response.status >= 500 || response.status == 429) reply_.set(http::field::retry_after, "10");
        reply_.keep_alive(keepAlive);
        const std::size_t length = response.body.size();
        if (!head) reply_.body() = std::move(response.body);
        if (reply_.result() != http::status::not_modified) reply_.content_length(length);
        Expire(core_->Limits().bodyTime);
        http::async_write(stream_, reply_,
                          [self = this->shared_from_this(), keepAlive](beast::error_code e, std::size_t) {
                              if (e) return self->Close();
                              if (!keepAlive) return self->Linger();
                              self->ReadHead();
                          });
    }

    void StartStream(HttpResponse response) {
        if (!core_->OpenStream(address_)) {
            auto busy = Plain(503, "too many open streams; try again later\n");
            return Answer(std::move(busy), false);
        }
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                           "X-Accel-Buffering: no\r\nConnection: close\r\n";
        for (const auto& [name, value] : response.headers)
            if (name.find_first_of("\r\n") == std::string::npos && value.find_first_of("\r\n") == std::string::npos)
                head += name + ": " + value + "\r\n";
        head += "\r\n";
        // A plain stream moves to the streams' own thread, so that the fan-out of a change to
        // thousands of streams never makes a request wait behind it.
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            if (auto* streams = core_->StreamsContext()) {
                beast::error_code failed;
                const auto protocol = Socket().local_endpoint(failed).protocol();
                const auto fd = Socket().release(failed);
                if (!failed) {
                    closed_ = true;  // this session is done; its socket lives on in the other
                    boost::asio::ip::tcp::socket moved(*streams);
                    moved.assign(protocol, fd, failed);
                    if (failed) return core_->CloseStream(address_);
                    auto follower =
                        std::make_shared<HttpSession>(beast::tcp_stream(std::move(moved)), core_, address_, secure_);
                    boost::asio::post(
                        *streams, [follower, channel = std::move(response.events), head = std::move(head)]() mutable {
                            follower->Follow(std::move(channel), std::move(head));
                        });
                    return;
                }
            }
        }
        Follow(std::move(response.events), std::move(head));
    }

    // Sends the stream's head, then the channel's events; the stream is counted already.
    void Follow(std::shared_ptr<EventChannel> channel, std::string head) {
        streaming_ = true;
        channel_ = std::move(channel);
        current_ = std::make_shared<const std::string>(std::move(head));
        // The client sends nothing more; a read that ends tells that it went away.
        Socket().async_read_some(boost::asio::buffer(probe_),
                                 [self = this->shared_from_this()](beast::error_code e, std::size_t) {
                                     if (e) self->Close();
                                 });
        WriteStream();
    }

    void WriteStream() {
        Expire(core_->Limits().streamWriteTime);
        boost::asio::async_write(stream_, boost::asio::buffer(*current_),
                                 [self = this->shared_from_this()](beast::error_code e, std::size_t) {
                                     if (e) return self->Close();
                                     self->current_.reset();
                                     self->NextEvent();
                                 });
    }

    void NextEvent() {
        if (closed_ || current_) return;
        std::weak_ptr<HttpSession> weak = this->shared_from_this();
        current_ = channel_->Next(cursor_, [weak] {
            if (auto self = weak.lock()) boost::asio::post(self->stream_.get_executor(), [self] { self->NextEvent(); });
        });
        if (current_) WriteStream();
    }

    // After an answer that ends the connection: stop sending, then take in for a moment what the client
    // still sends. Closing with unread bytes would reset the connection and could throw the answer away
    // before the client reads it (a 413 while the client is still uploading).
    void Linger() {
        if (closed_) return;
        beast::error_code ignored;
        Socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
        drain_ = std::make_unique<char[]>(kDrainChunk);
        Expire(kLingerTime);
        Drain();
    }

    void Drain() {
        beast::get_lowest_layer(stream_).async_read_some(
            boost::asio::buffer(drain_.get(), kDrainChunk),
            [self = this->shared_from_this()](beast::error_code e, std::size_t bytes) {
                self->drained_ += bytes;
                if (e || self->drained_ > kLingerBytes) return self->Close();
                self->Drain();
            });
    }

    void Close() {
        if (closed_) return;
        closed_ = true;
        beast::error_code ignored;
        Socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        Socket().close(ignored);
    }

    static constexpr std::chrono::seconds kLingerTime{2};
    static constexpr std::size_t kLingerBytes = 1 << 20;
    static constexpr std::size_t kDrainChunk = 16 * 1024;

    Stream stream_;
    boost::asio::steady_timer headTimer_;
    bool headLate_ = false;
    std::shared_ptr<HttpCore> core_;
    const std::string address_;
    const bool secure_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    HttpRequest request_;
    const HttpRouter::Route* route_ = nullptr;
    http::response<http::string_body> reply_;
    // As an event stream:
    bool streaming_ = false;
    bool closed_ = false;
    std::shared_ptr<EventChannel> channel_;
    std::uint64_t cursor_ = 0;
    EventBytes current_;  // being written
    char probe_[64];
    // While lingering before the close:
    std::unique_ptr<char[]> drain_;
    std::size_t drained_ = 0;
};

}  // namespace rumoserver
