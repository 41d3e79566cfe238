#pragma once
// The hall link: answers discovery, runs the handshake with
// every client, deciphers their lines and keeps its own copy of their tree.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "objects/tree.h"

namespace rumoserver {

class EventLoop;
class GameKeeper;
class Pairings;
class ServerLog;

struct HallLinkOptions {
    int port = 50000;         // 0 picks a port free for both TCP and UDP
    std::string bindAddress;  // "" for every address
    std::string hostName;     // what 701 answers name; "" for this computer's name
    std::string treeOut;      // "" for none
    std::string sendFile;     // "" for none
};

// User and password a client must log in with.
inline constexpr const char* kLoginUser = "MERK";
inline constexpr const char* kLoginPassword = "wqrtpz2817hmx908576";

// The hall programs' side on the server's event loop: discovery over UDP and
// one TCP line per hall program, none with a thread of its own. The tree and
// the games are kept on one thread of their own, because librumo may take a
// while over a change and the loop's threads meanwhile serve the web view.
class HallLink {
public:
    // `games` and `pairings` may be null.
    HallLink(EventLoop& loop, HallLinkOptions options, ServerLog& log, GameKeeper* games,
             const Pairings* pairings = nullptr);
    ~HallLink();
    HallLink(const HallLink&) = delete;
    HallLink& operator=(const HallLink&) = delete;

    // Binds and starts serving on the loop; false with a message on standard error.
    bool Start();
    // Applies what was taken in and ends the games' thread; call after the loop has stopped.
    void Stop();
    int Port() const { return port_; }
    // Runs `work` on the games' thread, in turn with the hall programs' statements: whatever
    // touches the games (an arbiter's correction) goes through here. Its future ends when it ran;
    // a handler of the web view may wait for it, as the games' thread never waits for the loop.
    std::future<void> OnGamesThread(std::function<void()> work);
    // Sends the current pairings of their boards to every hall program, as a new round wants.
    void ResendPairings();

private:
    class Session;
    struct Sockets;

    bool Bind(int port);
    void Discover();
    void Accept();
    void RefreshGames();
    // On the games' thread.
    void ApplyStatement(const std::string& statement);
    void WriteTreeOut();

    EventLoop& loop_;
    HallLinkOptions options_;
    ServerLog& log_;
    GameKeeper* games_;
    const Pairings* pairings_;
    int port_ = 0;
    std::shared_ptr<Sockets> sockets_;

    boost::asio::io_context gamesContext_;
    std::mutex sessionsMutex_;
    std::vector<std::weak_ptr<Session>> sessions_;  // the hall programs connected, for a new round
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> gamesWork_;
    boost::asio::steady_timer refresh_;
    std::thread gamesThread_;
    bool stopping_ = false;  // on the games' thread
    TAE_Root tree_;          // on the games' thread
};

}  // namespace rumoserver
