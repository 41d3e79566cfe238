/*
 * Sends one HTTP/1.1 request per fresh TCP connection to a numeric address and returns its status,
 * headers and body, or reads a server-sent event stream chunk by chunk. Each call builds its own
 * io_context and beast tcp_stream, connects through Connect, then runs the write and read steps
 * one at a time through Run, which resets the stream's expiry before each step and drives the
 * context until that step's handler has stored its error. Form builds the escaped bodies the tests
 * post. Between calls only the host, port and time-out are kept.
 */
#pragma once
// A plain blocking HTTP/1.1 client for tests: one request per connection, each
// step ending within the time-out.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace testsupport {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// The reply as plain values; the parser is not kept.
struct HttpReply {
    int status = 0;
    // A header sent more than once keeps only the last value read, since each one overwrites the
    // map entry.
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    // Lookups must use lower case to match. An absent header and one sent empty both give an empty
    // string, so callers cannot tell them apart.
    std::string Header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// A form body (application/x-www-form-urlencoded): every byte but letters and digits escaped.
inline std::string Form(const std::map<std::string, std::string>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        // Fields come out in the map's key order, joined by '&'. Names are written as given,
        // unescaped.
        if (!body.empty()) body += '&';
        body += name + '=';
        for (const unsigned char c : value) {
            if (std::isalnum(c)) {
                body += static_cast<char>(c);
            } else {
                static const char* hex = "0123456789ABCDEF";
                // The byte's high four bits and low four bits each pick a hex digit: a space, byte
                // 0x20, becomes %20, and byte 0xFC becomes %FC.
                body += {'%', hex[c >> 4], hex[c & 15]};
            }
        }
    }
    return body;
}

class HttpClient {
public:
    HttpClient(std::string host, int port) : host_(std::move(host)), port_(port) {}

    // Null when the server cannot be reached or its answer cannot be read.
    std::optional<HttpReply> Get(const std::string& target, const std::map<std::string, std::string>& headers = {}) {
        return Request("GET", target, "", headers);
    }

    std::optional<HttpReply> Request(const std::string& method, const std::string& target, const std::string& body,
                                     const std::map<std::string, std::string>& headers = {}) {
        // The 11 is beast's encoding of HTTP/1.1.
        http::request<http::string_body> request(http::string_to_verb(method), target, 11);
        // The Host header carries host:port, so it matches the address the request actually goes
        // to.
        request.set(http::field::host, host_ + ":" + std::to_string(port_));
        for (const auto& [name, value] : headers) request.set(name, value);
        // A POST always gets a body and a Content-Length, so an empty POST still announces a
        // length of 0. Other methods get a body only when text is given.
        if (!body.empty() || method == "POST") {
            request.body() = body;
            request.prepare_payload();
        }
        boost::asio::io_context io;
        beast::tcp_stream stream(io);
        // The connect and the write are separate steps on the same context, each with its own
        // time-out; a failure or time-out in either gives no reply.
        if (!Connect(io, stream) || !Run(io, stream, [&](auto done) { http::async_write(stream, request, done); }))
            return std::nullopt;
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // Raises the body limit to 256 MiB (256 << 20 bytes), so large bodies are read whole
        // rather than failing the read.
        parser.body_limit(256u << 20);
        if (!Run(io, stream, [&](auto done) { http::async_read(stream, buffer, parser, done); })) return std::nullopt;
        HttpReply reply;
        reply.status = static_cast<int>(parser.get().result_int());
        for (const auto& field : parser.get()) {
            std::string name(field.name_string());
            // Names are lower-cased byte by byte, through unsigned char so bytes above 127 stay
            // defined for tolower.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            reply.headers[name] = std::string(field.value());
        }
        reply.body = std::move(parser.get().body());
        return reply;
    }

    // Reads an event stream, handing over its bytes as they come, until `more` returns false.
    // False when no stream could be opened.
    bool Stream(const std::string& target, const std::function<bool(const std::string&)>& more) {
        http::request<http::empty_body> request(http::verb::get, target, 11);
        request.set(http::field::host, host_);
        // What a browser's EventSource sends; some servers stream only to it.
        request.set(http::field::accept, "text/event-stream");
        boost::asio::io_context io;
        beast::tcp_stream stream(io);
        if (!Connect(io, stream) || !Run(io, stream, [&](auto done) { http::async_write(stream, request, done); }))
            return false;
        beast::flat_buffer buffer;
        // A buffer_body parser writes each read_some straight into the caller's chunk and leaves
        // the unused room in body().size. With a 4096-byte chunk and 1000 bytes left over, 3096
        // bytes are handed to more.
        http::response_parser<http::buffer_body> parser;
        // Only a 200 status starts the stream. A failed header read or any other status counts as
        // no stream.
        if (!Run(io, stream, [&](auto done) { http::async_read_header(stream, buffer, parser, done); }) ||
            parser.get().result_int() != 200)
            return false;
        char chunk[4096];
        for (;;) {
            parser.get().body().data = chunk;
            parser.get().body().size = sizeof chunk;
            // A failed or timed-out read ends the stream but still returns true, since a stream
            // was opened. A full chunk comes back as need_buffer, which Run counts as success.
            if (!Run(io, stream, [&](auto done) { http::async_read_some(stream, buffer, parser, done); })) return true;
            if (!more(std::string(chunk, sizeof chunk - parser.get().body().size))) return true;
        }
    }

private:
    // Runs one operation to its end or the time-out; false when it failed.
    template <typename Operation>
    bool Run(boost::asio::io_context& io, beast::tcp_stream& stream, Operation operation) {
        // The result starts as timed_out, so if run returns without the handler having stored an
        // error, the step counts as failed.
        beast::error_code result = boost::asio::error::timed_out;
        // The expiry is reset before every step, so each step gets the full limit rather than
        // sharing one for the whole request.
        stream.expires_after(timeout_);
        operation([&](beast::error_code error, std::size_t) { result = error; });
        // An io_context whose run has returned stays stopped until it is restarted. Without this,
        // every step after the first would return at once.
        io.restart();
        io.run();
        // need_buffer is what a buffer_body read reports when the caller's chunk is full, so it
        // counts as success.
        return !result || result == http::error::need_buffer;
    }

    bool Connect(boost::asio::io_context& io, beast::tcp_stream& stream) {
        beast::error_code failed;
        // Only a literal IP address is accepted and no name is resolved, so a host of "localhost"
        // makes Connect fail.
        const auto address = boost::asio::ip::make_address(host_, failed);
        if (failed) return false;
        const boost::asio::ip::tcp::endpoint endpoint(address, static_cast<unsigned short>(port_));
        // async_connect's handler takes only an error, so it is wrapped to match the two-argument
        // handler that Run expects.
        return Run(io, stream,
                   [&](auto done) { stream.async_connect(endpoint, [done](beast::error_code e) { done(e, 0); }); });
    }

    std::string host_;
    int port_;
    // Applies to each step on its own.
    std::chrono::seconds timeout_{30};
};

}  // namespace testsupport
