/*
 * Serves the hall over HTTP with cpp-httplib: the pages and their assets, PDN downloads, JSON for
 * all boards or one, and a Server-Sent Events stream. Start binds and then listens on a thread of
 * its own, with requests handled by a pool of 64 workers. BoardJson shapes a BoardView for both
 * the API and the event stream, and each event connection follows the view's version counter to
 * send only boards changed since its last event.
 */
#include "tools/rumo-server/web_server.h"

#include <chrono>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tools/rumo-server/board_codes.h"
#include "tools/rumo-server/hall_view.h"
#include "tools/rumo-server/web_assets.h"

namespace rumoserver {

namespace {

// The summary JSON carries only this many of a board's last moves.
constexpr std::size_t kLastMoves = 6;
// Changes that come close together go out as one event.
constexpr auto kGatherTime = std::chrono::milliseconds(150);
// A stream quiet this long gets a comment line, which event-stream readers ignore.
constexpr auto kKeepAlive = std::chrono::seconds(15);

// An unknown asset gives 404 with an empty body; no-cache makes the browser revalidate each asset.
void SendAsset(httplib::Response& response, const char* path) {
    const WebAsset* asset = FindWebAsset(path);
    if (!asset) {
        response.status = 404;
        return;
    }
    response.set_content(asset->body.data(), asset->body.size(), asset->type);
    response.set_header("Cache-Control", "no-cache");
}

// fileName goes into a quoted header as given; the board route passes it through SafeFileName.
void SendPdn(httplib::Response& response, const std::string& pdn, const std::string& fileName) {
    response.set_content(pdn, "application/x-draughts-pdn; charset=utf-8");
    response.set_header("Content-Disposition", "inline; filename=\"" + fileName + "\"");
}

}  // namespace

// lastMovesFrom is the index of the first move in lastMoves: with 10 moves first is 4 and
// lastMoves holds moves 4 to 9, while with 3 moves first is 0 and all three are sent.
nlohmann::json BoardJson(const BoardView& board, bool whole) {
    nlohmann::json json = {
        {"name", board.name},
        {"table", board.table},
        {"white", board.white},
        {"black", board.black},
        {"event", board.event},
        {"round", board.round},
        {"clockWhite", board.clockWhite},
        {"clockBlack", board.clockBlack},
        {"clockState", board.clockState},
        {"position", board.position},
        {"gameRunning", board.gameRunning},
        {"moveCount", board.moves.size()},
        {"unexplained", board.unexplained},
        {"result", board.result},
        {"pdn", board.pdnLink},
        {"version", board.version},
    };
    const std::size_t first = board.moves.size() > kLastMoves ? board.moves.size() - kLastMoves : 0;
    json["lastMoves"] =
        std::vector<std::string>(board.moves.begin() + static_cast<std::ptrdiff_t>(first), board.moves.end());
    json["lastMovesFrom"] = first;
    if (whole) {
        json["start"] = board.start;
        json["whiteStarts"] = board.whiteStarts;
        json["moves"] = board.moves;
        json["positions"] = board.positions;
    }
    return json;
}

WebServer::WebServer(const HallView& view) : view_(view) {}

WebServer::~WebServer() { Stop(); }

// Port 0 takes whatever port bind_to_any_port returns; a fixed port gives that port on success or
// -1. On failure the server is discarded and error names the address and the port asked for.
bool WebServer::Start(const std::string& bindAddress, int port, std::string& error) {
    http_ = std::make_unique<httplib::Server>();
    // Every open page holds one worker for its event stream.
    http_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    Route();
    port_ = port == 0 ? http_->bind_to_any_port(bindAddress.c_str())
                      : (http_->bind_to_port(bindAddress.c_str(), port) ? port : -1);
    if (port_ <= 0) {
        error = "cannot serve the web view on " + bindAddress + ":" + std::to_string(port);
        http_.reset();
        return false;
    }
    // listen_after_bind blocks on this thread until Stop calls stop.
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    return true;
}

void WebServer::Stop() {
    // Set first so every event provider leaves its wait loop within about 500 ms, freeing its
    // worker for the stop and join that follow. A second call finds http_ reset and no thread to
    // join.
    stopping_ = true;
    if (http_) http_->stop();
    if (thread_.joinable()) thread_.join();
    http_.reset();
}

void WebServer::Route() {
    http_->Get("/", [](const httplib::Request&, httplib::Response& response) { SendAsset(response, "/hall.html"); });
    // The pattern admits only lowercase letters and underscores with a css or js suffix, so no
    // other path reaches FindWebAsset.
    http_->Get(R"(/static/([a-z_]+\.(css|js)))", [](const httplib::Request& request, httplib::Response& response) {
        std::string path(1, '/');
        path += request.matches[1].str();
        SendAsset(response, path.c_str());
    });
    http_->Get("/games.pdn", [this](const httplib::Request&, httplib::Response& response) {
        SendPdn(response, view_.AllGamesPdn(), "games.pdn");
    });
    // Registered before "/board/(.+)" because httplib tries handlers in registration order, so a
    // ".pdn" path reaches this one; it answers 404 when the board is unknown or has no running
    // game.
    http_->Get(R"(/board/(.+)\.pdn)", [this](const httplib::Request& request, httplib::Response& response) {
        const auto board = view_.Board(request.matches[1].str());
        if (!board || !board->gameRunning) {
            response.status = 404;
            response.set_content("no game on this board\n", "text/plain");
            return;
        }
        SendPdn(response, board->pdn, SafeFileName(board->name) + ".pdn");
    });
    http_->Get(R"(/board/(.+))",
               [](const httplib::Request&, httplib::Response& response) { SendAsset(response, "/board.html"); });
    http_->Get("/api/boards", [this](const httplib::Request&, httplib::Response& response) {
        nlohmann::json boards = nlohmann::json::array();
        for (const BoardView& board : view_.Boards()) boards.push_back(BoardJson(board, false));
        response.set_content(boards.dump(), "application/json");
    });
    http_->Get(R"(/api/board/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
        const auto board = view_.Board(request.matches[1].str());
        if (!board) {
            response.status = 404;
            response.set_content("{}", "application/json");
            return;
        }
        response.set_content(BoardJson(*board, true).dump(), "application/json");
    });
    // Each event carries the boards changed since the one before; the first all of them.
    http_->Get("/events", [this](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-cache");
        // Kept in shared_ptrs because the provider is called again for each chunk of the same
        // response and these must persist between calls.
        auto seen = std::make_shared<std::uint64_t>(0);
        auto quietSince = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
        response.set_chunked_content_provider(
            "text/event-stream", [this, seen, quietSince](std::size_t, httplib::DataSink& sink) {
                while (!stopping_) {
                    // Waits in 500 ms steps for the view's version to pass the last one sent;
                    // returning false closes the stream, and returning true after a ping brings
                    // the provider back for the next event.
                    if (view_.WaitForChange(*seen, std::chrono::milliseconds(500)) > *seen) break;
                    if (!sink.is_writable()) return false;
                    if (std::chrono::steady_clock::now() - *quietSince > kKeepAlive) {
                        *quietSince = std::chrono::steady_clock::now();
                        const std::string ping = ": ping\n\n";
                        return sink.write(ping.data(), ping.size());
                    }
                }
                if (stopping_) return false;
                // Every event but the first waits 150 ms so changes arriving close together go out
                // in one event.
                if (*seen != 0) std::this_thread::sleep_for(kGatherTime);
                std::uint64_t version = 0;
                nlohmann::json changed = nlohmann::json::array();
                // The version comes with the same snapshot as the boards, so changes made after it
                // are sent in the next event.
                for (const BoardView& board : view_.Boards(&version))
                    if (board.version > *seen) changed.push_back(BoardJson(board, false));
                *seen = version;
                *quietSince = std::chrono::steady_clock::now();
                // One event is "data: " and the JSON array, ended by a blank line.
                const std::string event = "data: " + changed.dump() + "\n\n";
                return sink.write(event.data(), event.size());
            });
    });
}

}  // namespace rumoserver
