#pragma once
// The hall link: answers discovery, runs the handshake with
// every client, deciphers their lines and keeps its own copy of their tree.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "objects/tree.h"
#include "server/base/address_counts.h"
#include "server/hall/address_filter.h"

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
    // With a key, a hall program proves at login that it holds it and every line is sealed;
    // without one, anyone on the hall network may log in with the built-in constants.
    std::optional<std::string> hallKey;
    AddressFilter allow;  // who may connect or be answered; empty: everyone
    std::size_t maxPerAddress = 16;
    std::size_t maxConnections = 256;
    std::chrono::milliseconds loginTime{10000};
    std::size_t maxLine = 64 * 1024;
    // Lines waiting for a hall program that does not read; past it the connection is closed.
    std::size_t maxQueued = 1 << 20;
};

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
    void Refuse(boost::asio::ip::tcp::socket socket);
    // On the games' thread.
    // False when the statement's board belongs to another connection.
    bool ApplyStatement(const std::string& statement, std::uint64_t connection, const std::string& peer);
    // A connection is gone: its boards are free. On the games' thread.
    void ReleaseBoards(std::uint64_t connection);
    // Counts a new connection of that address; false past a limit.
    bool OpenConnection(const std::string& address);
    void CloseConnection(const std::string& address);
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
    AddressCounts connections_{options_.maxPerAddress, options_.maxConnections};
    std::uint64_t nextConnection_ = 1;  // acceptor's strand
    TAE_Root tree_;                     // on the games' thread
    struct Owner {
        std::uint64_t connection;
        std::string peer;
    };
    std::map<std::string, Owner> owners_;  // on the games' thread: board object → its connection
};

}  // namespace rumoserver
