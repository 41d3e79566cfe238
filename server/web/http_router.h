#pragma once
// Routes of the web server, by method and path.
//
// How to add a route: in a file of its own, take the router (WebView::Router()) before the
// server starts and add a handler:
//
//     router.Add("POST", "/arbiter/result", [](const HttpRequest& request, HttpResponse& response) {
//         response.Send(200, "application/json", "{}");
//     }, {.maxBody = 512 * 1024});
//
// A route's `gate` looks at the request's head before any of its body is read, and may answer it
// there (a 401 for a request without a session): then the body is never read and the connection closes.
// What it lets in may carry its caller in `request.caller`.
//
// A path matches itself only; with `.prefix = true` it matches every path that begins with it, and
// the handler finds the remainder in `request.rest` ("/board/" + "a/b"). The longest match wins.
// Paths are matched decoded ("%2F" is "/"). A body above `maxBody` is refused with 413 before the
// handler runs. Handlers run on the server's few threads: they must not wait for long.
// An answer with `response.events` set becomes an event stream of that channel.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "server/web/http_message.h"

namespace rumoserver {

using HttpHandler = std::function<void(const HttpRequest&, HttpResponse&)>;
// True lets the request in; false answers it with `refusal`.
using HttpGate = std::function<bool(HttpRequest& head, HttpResponse& refusal)>;

struct RouteOptions {
    bool prefix = false;
    std::size_t maxBody = 16 * 1024;
    HttpGate gate = nullptr;  // none lets every request in
};

class HttpRouter {
public:
    void Add(std::string method, std::string path, HttpHandler handler, RouteOptions options = {});

    struct Route {
        std::string method, path;
        HttpHandler handler;
        RouteOptions options;
    };
    enum class Match { Found, NoPath, WrongMethod };
    // The route of a method and decoded path (HEAD finds GET's).
    const Route* Find(const std::string& method, const std::string& path, Match& match) const;

private:
    std::vector<Route> routes_;
};

}  // namespace rumoserver
