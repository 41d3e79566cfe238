/*
 * Keeps routes in the order added and finds one by scanning them all. Among the routes whose path
 * fits, the longest of the wanted method wins, and on a tie the earlier one stays.
 */
#include "server/web/http_router.h"

namespace rumoserver {

void HttpRouter::Add(std::string method, std::string path, HttpHandler handler, RouteOptions options) {
    routes_.push_back({std::move(method), std::move(path), std::move(handler), options});
}

const HttpRouter::Route* HttpRouter::Find(const std::string& method, const std::string& path, Match& match) const {
    const std::string& wanted = method == "HEAD" ? std::string("GET") : method;
    const Route* best = nullptr;
    bool pathKnown = false;
    for (const Route& route : routes_) {
        // A prefix route needs at least one more character, so "/board/" itself does not fit the
        // "/board/" prefix route.
        const bool fits = route.options.prefix
                              ? path.compare(0, route.path.size(), route.path) == 0 && path.size() > route.path.size()
                              : path == route.path;
        if (!fits) continue;
        pathKnown = true;
        if (route.method == wanted && (!best || route.path.size() > best->path.size())) best = &route;
    }
    // A path that fits only routes of another method, such as POST to "/api/boards", gives
    // WrongMethod rather than NoPath.
    match = best ? Match::Found : pathKnown ? Match::WrongMethod : Match::NoPath;
    return best;
}

}  // namespace rumoserver
