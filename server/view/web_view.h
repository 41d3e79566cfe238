#pragma once
// The live web view: "/" all boards, "/board/NAME" one board and its game,
// "/games.pdn", "/round/ROUND.pdn", "/board/NAME.pdn", "/api/boards", "/api/board/NAME", and
// "/events", a stream of Server-Sent Events with every board that changed, and
// "/events/board/NAME", the changes of one board.
// The public sees the hall through one view (late by the public delay); the
// arbiters' pages reach the live one through LiveView() and LiveEvents().

#include <memory>
#include <string>

#include "server/view/hall_feed.h"
#include "server/web/http_router.h"
#include "server/web/http_server.h"

namespace rumoserver {

class BoardSource;
class EventLoop;
struct BoardView;

class WebView {
public:
    // `publicView` is what spectators see; `liveView` what arbiters see (may be the same).
    WebView(EventLoop& loop, const BoardSource& publicView, const BoardSource& liveView, HttpLimits limits = {});
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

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
