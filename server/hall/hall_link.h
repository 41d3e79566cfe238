#pragma once
// The hall link: answers discovery, runs the handshake with
// every client, deciphers their lines and keeps its own copy of their tree.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "objects/tree.h"

namespace rumoserver {

class EventLoop;
class GameKeeper;
class GamesThread;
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
// the games are kept on the games' thread, because librumo may take a
// while over a change and the loop's threads meanwhile serve the web view.
class HallLink {
public:
    // `games` and `pairings` may be null. The games' thread runs the statements: stop it before
    // this goes.
    HallLink(EventLoop& loop, GamesThread& gamesThread, HallLinkOptions options, ServerLog& log, GameKeeper* games,
             const Pairings* pairings = nullptr);
    HallLink(const HallLink&) = delete;
    HallLink& operator=(const HallLink&) = delete;

    // Binds and starts serving on the loop; false with a message on standard error.
    bool Start();
    int Port() const { return port_; }
    // Sends the current pairings of their boards to every hall program, as a new round wants.
    void ResendPairings();

private:
    class Session;
    struct Sockets;

    bool Bind(int port);
    void Discover();
    void Accept();
    // On the games' thread.
    void ApplyStatement(const std::string& statement);
    void WriteTreeOut();

    EventLoop& loop_;
    GamesThread& gamesThread_;
    HallLinkOptions options_;
    ServerLog& log_;
    GameKeeper* games_;
    const Pairings* pairings_;
    int port_ = 0;
    std::shared_ptr<Sockets> sockets_;

    std::mutex sessionsMutex_;
    std::vector<std::weak_ptr<Session>> sessions_;  // the hall programs connected, for a new round
    TAE_Root tree_;                                 // on the games' thread
};

}  // namespace rumoserver
