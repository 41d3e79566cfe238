#pragma once
// The live web view: "/" all boards, "/board/NAME" one board and its game,
// "/games.pdn", "/board/NAME.pdn", "/api/boards", "/api/board/NAME", and
// "/events", a stream of Server-Sent Events with every board that changed.

#include <atomic>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace rumoserver {

class HallView;
struct BoardView;

// A board as the pages read it; with its moves and positions when `whole`.
nlohmann::json BoardJson(const BoardView& board, bool whole);

class WebServer {
public:
    explicit WebServer(const HallView& view);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds and serves on a thread of its own; false with the reason. Port 0 picks a free one.
    bool Start(const std::string& bindAddress, int port, std::string& error);
    void Stop();
    int Port() const { return port_; }

private:
    void Route();

    const HallView& view_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
};

}  // namespace rumoserver
