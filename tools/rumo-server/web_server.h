#pragma once
// The live web view: "/" all boards, "/board/NAME" one board and its game,
// "/games.pdn", "/round/ROUND.pdn", "/board/NAME.pdn", "/api/boards", "/api/board/NAME", and
// "/events", a stream of Server-Sent Events with every board that changed.
// The public sees the hall through one view (late by the public delay); the
// arbiters' pages reach the live one through LiveView() and LiveEvents().

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "tools/rumo-server/hall_feed.h"
#include "tools/rumo-server/http_router.h"
#include "tools/rumo-server/http_server.h"

namespace rumoserver {

class BoardSource;
class EventLoop;
struct BoardView;

// A board as the pages read it; with its moves and positions when `whole`.
nlohmann::json BoardJson(const BoardView& board, bool whole);

class WebServer {
public:
    // `publicView` is what spectators see; `liveView` what arbiters see (may be the same).
    WebServer(EventLoop& loop, const BoardSource& publicView, const BoardSource& liveView, HttpLimits limits = {});
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Routes of other pages are added here before Start.
    HttpRouter& Router() { return router_; }
    const BoardSource& LiveView() const { return live_->Source(); }
    const std::shared_ptr<EventChannel>& LiveEvents() const { return live_->Events(); }
    // The live view's events and JSON; call CatchUp() before a new stream starts.
    HallFeed& LiveFeed() { return *live_; }
    const BoardSource& PublicView() const { return public_.Source(); }
    const std::shared_ptr<EventChannel>& PublicEvents() const { return public_.Events(); }

    // Serves HTTPS with these PEM files instead of HTTP; before Start.
    void UseTls(std::string certificateFile, std::string keyFile) {
        tlsCertificate_ = std::move(certificateFile);
        tlsKey_ = std::move(keyFile);
    }
    bool Secure() const { return !tlsCertificate_.empty(); }
    // Binds and serves on the loop; false with the reason. Port 0 picks a free one.
    bool Start(const std::string& bindAddress, int port, std::string& error);
    int Port() const { return http_ ? http_->Port() : 0; }

private:
    void AddPublicRoutes();

    EventLoop& loop_;
    HttpLimits limits_;
    HallFeed public_;
    std::unique_ptr<HallFeed> ownLive_;  // when the live view is not the public one
    HallFeed* live_;
    HttpRouter router_;
    std::unique_ptr<HttpServer> http_;
    std::string tlsCertificate_, tlsKey_;
};

}  // namespace rumoserver
