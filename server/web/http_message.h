#pragma once
// The request a route handler reads and the response it fills, free of the
// network library underneath.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rumoserver {

class EventChannel;

struct HttpRequest {
    std::string method;                                        // "GET", "POST", ...
    std::string target;                                        // as sent: "/board/a%2Fb?x=1"
    std::string path;                                          // decoded: "/board/a/b"
    std::string query;                                         // undecoded, after the "?": "x=1"
    std::string rest;                                          // the part of the path after a prefix route's path
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    std::string clientAddress;  // "127.0.0.1"
    bool secure = false;        // came over TLS
    std::string caller;         // who the route's gate let in ("" for anyone)

    // The first header of that name (any case), or null.
    const std::string* Header(std::string_view name) const;
    // The value of a cookie, or null.
    std::optional<std::string> Cookie(std::string_view name) const;
    // The decoded value of a query parameter, or null.
    std::optional<std::string> QueryValue(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // may repeat (Set-Cookie)
    std::string body;
    // When set, the answer is an event stream of that channel (text/event-stream): its
    // current state first, then every change, until the client goes.
    std::shared_ptr<EventChannel> events;

    void SetHeader(std::string name, std::string value);  // replaces one of that name
    void AddHeader(std::string name, std::string value);
    const std::string* Header(std::string_view name) const;
    // Status, Content-Type and body at once.
    void Send(int code, std::string type, std::string content);
};

// "a=1&b=x%20y" (a query, or a form's body) as names and decoded values; the first of a name wins.
std::map<std::string, std::string> ParseUrlEncoded(std::string_view text);
// %XX decoded ("+" as a space when `plusIsSpace`); null for a malformed escape or a NUL byte.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace = false);

}  // namespace rumoserver
