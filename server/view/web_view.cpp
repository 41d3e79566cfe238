/*
 * Serves the spectators' side of the hall. The constructor wraps the public board source in a
 * HallFeed, makes a second feed for the live source only when that is a different object, and then
 * registers the public routes. Page and PDN routes read boards straight from the public source,
 * while the board list and the event streams go through the feed. Start builds the HttpServer from
 * router_ as it stands then, so other routes must be added before Start.
 */
#include "server/view/web_view.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "server/games/board_codes.h"
#include "server/games/hall_view.h"
#include "server/view/board_json.h"
#include "server/view/web_assets.h"
#include "server/web/event_loop.h"

namespace rumoserver {

namespace {

constexpr const char* kJson = "application/json";

// Unknown paths get a plain-text 404, and only assets that are found get the no-cache header.
void SendAsset(HttpResponse& response, const std::string& path) {
    const WebAsset* asset = FindWebAsset(path);
    if (!asset) return response.Send(404, "text/plain; charset=utf-8", "not found\n");
    response.Send(200, asset->type, std::string(asset->body));
    response.SetHeader("Cache-Control", "no-cache");
}

void SendPdn(HttpResponse& response, const std::string& pdn, const std::string& fileName) {
    response.Send(200, "application/x-draughts-pdn; charset=utf-8", pdn);
    response.SetHeader("Content-Disposition", "inline; filename=\"" + fileName + "\"");
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The text must be strictly longer than the suffix, so a bare ".pdn" does not count. Thus
    // "/board/.pdn" serves the board page and "/round/.pdn" answers 404, instead of looking up an
    // empty name.
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// live_ is initialised from ownLive_, which works because ownLive_ is declared, and so built,
// before it. When both sources are one object, live_ points at public_ and no second feed exists.
WebView::WebView(EventLoop& loop, const BoardSource& publicView, const BoardSource& liveView, HttpLimits limits)
    : loop_(loop), limits_(limits), public_(publicView, loop),
      ownLive_(&liveView == &publicView ? nullptr : std::make_unique<HallFeed>(liveView, loop)),
      live_(ownLive_ ? ownLive_.get() : &public_) {
    AddPublicRoutes();
}

bool WebView::Start(const std::string& bindAddress, int port, std::string& error) {
    http_ = std::make_unique<HttpServer>(loop_, router_, limits_);
    // TLS is set up before listening. On either failure the server is dropped, so Port() reads 0
    // and neither feed is started.
    if ((Secure() && !http_->UseTls(tlsCertificate_, tlsKey_, error)) || !http_->Start(bindAddress, port, error)) {
        http_.reset();
        return false;
    }
    public_.Start();
    if (ownLive_) ownLive_->Start();
    return true;
}

void WebView::AddPublicRoutes() {
    const BoardSource& view = public_.Source();
    router_.Add("GET", "/", [](const HttpRequest&, HttpResponse& response) { SendAsset(response, "/hall.html"); });
    router_.Add("GET", "/static/",
                [](const HttpRequest& request, HttpResponse& response) {
                    // Pages only at their own paths, where they get their headers (the console's CSP).
                    if (EndsWith(request.rest, ".html"))
                        return response.Send(404, "text/plain; charset=utf-8", "not found\n");
                    SendAsset(response, "/" + request.rest);
                },
                {.prefix = true});
    router_.Add("GET", "/games.pdn", [&view](const HttpRequest&, HttpResponse& response) {
        SendPdn(response, view.AllGamesPdn(), "games.pdn");
    });
    // The games of one round, for sites that show a round's games as they are played.
    router_.Add("GET", "/round/",
                [&view](const HttpRequest& request, HttpResponse& response) {
                    if (!EndsWith(request.rest, ".pdn"))
                        return response.Send(404, "text/plain; charset=utf-8", "not found\n");
                    // Strips the four characters of ".pdn". Rest "7.pdn" gives round "7", which is
                    // looked up as is; only the download's file name goes through SafeFileName.
                    const std::string round = request.rest.substr(0, request.rest.size() - 4);
                    SendPdn(response, view.RoundPdn(round), "round-" + SafeFileName(round) + ".pdn");
                },
                {.prefix = true});
    router_.Add("GET", "/board/",
                [&view](const HttpRequest& request, HttpResponse& response) {
                    // Any name without ".pdn" gets the same page, whether or not such a board
                    // exists.
                    if (!EndsWith(request.rest, ".pdn")) return SendAsset(response, "/board.html");
                    const auto board = view.Board(request.rest.substr(0, request.rest.size() - 4));
                    // A board that exists but has no game running also answers 404, not an empty
                    // PDN.
                    if (!board || !board->gameRunning)
                        return response.Send(404, "text/plain; charset=utf-8", "no game on this board\n");
                    SendPdn(response, board->pdn, SafeFileName(board->name) + ".pdn");
                },
                {.prefix = true});
    router_.Add("GET", "/api/boards", [this](const HttpRequest&, HttpResponse& response) {
        response.Send(200, kJson, *public_.BoardsJson());
    });
    router_.Add("GET", "/api/board/",
                [&view](const HttpRequest& request, HttpResponse& response) {
                    const auto board = view.Board(request.rest);
                    if (!board) return response.Send(404, kJson, "{}");
                    auto json = BoardJson(*board, true);
                    // The page runs the clocks on from when they read so.
                    json["clockAt"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count();
                    response.Send(200, kJson, JsonText(json));
                },
                {.prefix = true});
    // The first event carries every board whole, each later one what changed of the boards since the one before.
    router_.Add("GET", "/events", [this](const HttpRequest&, HttpResponse& response) {
        public_.CatchUp();
        response.events = public_.Events();
    });
    // One board's changes, for its own page: the board whole first.
    router_.Add("GET", "/events/board/",
                [this](const HttpRequest& request, HttpResponse& response) {
                    response.events = public_.BoardEvents(request.rest);
                    // A null channel means no such board. Since a response is a stream only when
                    // events is set, this one goes out as a plain 404.
                    if (!response.events) response.Send(404, "text/plain; charset=utf-8", "no such board\n");
                },
                {.prefix = true});
}

}  // namespace rumoserver
