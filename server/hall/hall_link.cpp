#include "server/hall/hall_link.h"

#include <algorithm>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

#include "componentclasses/encryption.h"
#include "objects/protocol_parser.h"
#include "server/base/server_log.h"
#include "server/games/game_keeper.h"
#include "server/games/games_thread.h"
#include "server/games/pairings.h"
#include "server/web/event_loop.h"

namespace rumoserver {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using udp = net::ip::udp;
using boost::system::error_code;

namespace {

// Longest line a client may write; beyond it the client is dropped.
constexpr std::size_t kMaxLine = 64u << 20;
constexpr const char* kObjectUpdate = "320 OBJECTUPDATE ";

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string ThisHostName() {
    error_code failed;
    const std::string name = net::ip::host_name(failed);
    return failed || name.empty() ? "localhost" : name;
}

// The board of a statement that puts a board object into "[boards]" ("MERK.[boards].NAME"),
// and so announces it, or "".
std::string AnnouncedBoard(const std::string& statement) {
    const std::string marker = ".[boards].";
    const auto at = statement.find(marker);
    if (at == std::string::npos || statement.find('=') != std::string::npos) return {};
    std::string name = statement.substr(at + marker.size());
    while (!name.empty() && (name.back() == ';' || name.back() == '\r' || name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    return name.find('.') == std::string::npos ? name : std::string();
}

}  // namespace

struct HallLink::Sockets {
    explicit Sockets(net::io_context& io) : acceptor(net::make_strand(io)), discovery(net::make_strand(io)) {}

    tcp::acceptor acceptor;
    udp::socket discovery;
    udp::endpoint asker;
    char datagram[1024];
    std::shared_ptr<const std::string> answer;  // to "700 LOST"
};

// One hall program's line: its handshake, its statements, and what goes back to it.
// Its handlers run on its own strand, one at a time.
class HallLink::Session : public std::enable_shared_from_this<Session> {
public:
    Session(HallLink& server, tcp::socket socket, std::string peer)
        : server_(server), socket_(std::move(socket)), peer_(std::move(peer)) {}

    void Run() {
        server_.log_.Write("Client " + peer_ + " connected");
        Send("161 IDENTIFY");
        Read();
    }

private:
    enum class Stage { Identify, Login, Ready };

    void Read() {
        socket_.async_read_some(net::buffer(chunk_), [self = shared_from_this()](error_code error, std::size_t n) {
            if (error) return self->Close();
            self->Take(n);
        });
    }

    void Take(std::size_t n) {
        cipher_.append(chunk_, n);
        const std::size_t whole = cipher_.size() - cipher_.size() % encryption::kBlockSize;
        plain_ += encryption::DecipherText(encryption::kCycles, std::string_view(cipher_).substr(0, whole),
                                           encryption::BuiltInKey());
        cipher_.erase(0, whole);
        std::vector<std::string> statements;
        std::size_t start = 0;
        bool open = true;
        for (std::size_t lf; open && (lf = plain_.find('\n', start)) != std::string::npos; start = lf + 1) {
            std::string line = plain_.substr(start, lf - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) open = HandleLine(line, statements);
        }
        plain_.erase(0, start);
        if (open && plain_.size() > kMaxLine) {
            server_.log_.Write("Client " + peer_ + " sent an overlong line; dropped");
            open = false;
        }
        if (!open) closeWhenSent_ = true;
        if (statements.empty()) {
            if (open) Read();
            return Flush();
        }
        // The statements are applied in order on the games' thread; this line reads on once they are,
        // so that a hall program faster than the games waits in its socket, not in our memory.
        server_.gamesThread_.Post([self = shared_from_this(), statements = std::move(statements), open] {
            for (const auto& statement : statements) self->server_.ApplyStatement(statement);
            net::post(self->socket_.get_executor(), [self, open] {
                if (open) self->Read();
                self->Flush();
            });
        });
    }

    bool HandleLine(const std::string& line, std::vector<std::string>& statements) {
        server_.log_.Write("<< " + peer_ + " " + line);
        switch (stage_) {
        case Stage::Identify:
            if (StartsWith(line, "162 ID ")) {
                stage_ = Stage::Login;
                Send("163 LOGIN");
                return true;
            }
            break;
        case Stage::Login:
            if (line == std::string("164 LOGIN ") + kLoginUser + " " + kLoginPassword) {
                stage_ = Stage::Ready;
                server_.log_.Write("Client " + peer_ + " logged in");
                Send("165 WELCOME");
                SendGreeting();
                return true;
            }
            break;
        case Stage::Ready:
            if (StartsWith(line, kObjectUpdate)) {
                statements.push_back(line.substr(std::string_view(kObjectUpdate).size()));
                SendPairing(statements.back());
                return true;
            }
            Send("390 UNKNOWN COMMAND");
            return true;
        }
        // A change that raced the handshake is refused but costs no connection.
        if (StartsWith(line, "320 ")) {
            Send("390 NOT LOGGED IN");
            return true;
        }
        Send("390 LOGIN REFUSED");
        server_.log_.Write("Client " + peer_ + " refused");
        return false;
    }

    void SendGreeting() {
        const std::string& file = server_.options_.sendFile;
        if (file.empty()) return;
        std::ifstream in(file, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) {
            server_.log_.Write("Cannot read " + file);
            return;
        }
        TAEOS_Parser parser;
        std::size_t pos = 0;
        while (pos < content.size()) {
            std::size_t lf = content.find('\n', pos);
            if (lf == std::string::npos) lf = content.size();
            std::string line = content.substr(pos, lf - pos);
            pos = std::min(content.size(), lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            Send(line);
            ParseLine(parser, line);
            if (parser.code == 311) {
                const long long count = std::atoll(GetArg(parser, 0).c_str());
                const std::size_t n =
                    count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), content.size() - pos) : 0;
                SendBytes(content.substr(pos, n));
                pos += n;
            }
        }
        server_.log_.Write("Sent " + file + " to " + peer_);
    }

public:
    // A new round's pairings, for every board this client has announced.
    void SendNewPairings() {
        net::post(socket_.get_executor(), [self = shared_from_this()] {
            const Pairings* pairings = self->server_.pairings_;
            if (!pairings || self->closed_) return;
            for (const std::string& board : self->announced_)
                if (const auto pairing = pairings->Find(board)) {
                    self->paired_.insert(board);
                    self->SendPairingOf(board, *pairing);
                    self->server_.log_.Write("Sent the new round's pairing of " + board + " to " + self->peer_);
                }
        });
    }

private:
    void SendPairingOf(const std::string& board, const Pairing& pairing) {
        Send("321 OBJECTUPDATE " + board + ".table=" + pairing.table);
        Send("321 OBJECTUPDATE " + board + ".whiteplayer=" + pairing.white);
        Send("321 OBJECTUPDATE " + board + ".blackplayer=" + pairing.black);
    }

    void SendPairing(const std::string& statement) {
        const Pairings* pairings = server_.pairings_;
        const std::string board = AnnouncedBoard(statement);
        if (!board.empty()) announced_.insert(board);
        if (!pairings || pairings->Empty()) return;
        if (board.empty() || paired_.count(board)) return;
        const auto pairing = pairings->Find(board);
        if (!pairing) return;
        paired_.insert(board);
        SendPairingOf(board, *pairing);
        server_.log_.Write("Sent the pairing of " + board + " to " + peer_);
    }

    void Send(const std::string& line) { SendBytes(line + "\n"); }
    void SendBytes(std::string bytes) {
        outgoing_.push_back(std::move(bytes));
        Flush();
    }

    void Flush() {
        if (writing_ || closed_) return;
        if (outgoing_.empty()) {
            if (closeWhenSent_) Close();
            return;
        }
        writing_ = true;
        net::async_write(socket_, net::buffer(outgoing_.front()),
                         [self = shared_from_this()](error_code error, std::size_t) {
                             self->writing_ = false;
                             self->outgoing_.pop_front();
                             if (error) return self->Close();
                             self->Flush();
                         });
    }

    void Close() {
        if (closed_) return;
        closed_ = true;
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        server_.log_.Write("Client " + peer_ + " disconnected");
    }

    HallLink& server_;
    tcp::socket socket_;
    const std::string peer_;
    Stage stage_ = Stage::Identify;
    char chunk_[64 * 1024];
    std::string cipher_;  // received bytes not yet a whole block
    std::string plain_;   // deciphered text not yet a whole line
    std::deque<std::string> outgoing_;
    bool writing_ = false;
    bool closeWhenSent_ = false;
    bool closed_ = false;
    std::set<std::string> paired_;     // boards whose pairing went to this client
    std::set<std::string> announced_;  // boards this client has
};

HallLink::HallLink(EventLoop& loop, GamesThread& gamesThread, HallLinkOptions options, ServerLog& log,
                   GameKeeper* games, const Pairings* pairings)
    : loop_(loop), gamesThread_(gamesThread), options_(std::move(options)), log_(log), games_(games),
      pairings_(pairings) {
    if (options_.hostName.empty())
        options_.hostName =
            options_.bindAddress.empty() || options_.bindAddress == "0.0.0.0" ? ThisHostName() : options_.bindAddress;
}

bool HallLink::Bind(int port) {
    error_code failed;
    net::ip::address address = net::ip::address_v4::any();
    if (!options_.bindAddress.empty()) {
        address = net::ip::make_address(options_.bindAddress, failed);
        if (failed) {
            tcp::resolver resolver(loop_.Context());
            const auto found = resolver.resolve(tcp::v4(), options_.bindAddress, "", failed);
            if (failed || found.empty()) {
                std::cerr << "rumo-server: cannot resolve bind address " << options_.bindAddress << "\n";
                return false;
            }
            address = found.begin()->endpoint().address();
        }
    }
    auto sockets = std::make_shared<Sockets>(loop_.Context());
    // With port 0 the TCP port is picked first; its number must be free for UDP too.
    const int attempts = port == 0 ? 50 : 1;
    for (int i = 0; i < attempts; ++i) {
        const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
        sockets->acceptor.open(endpoint.protocol(), failed);
        if (!failed) sockets->acceptor.set_option(net::socket_base::reuse_address(true), failed);
        if (!failed) sockets->acceptor.bind(endpoint, failed);
        if (!failed) sockets->acceptor.listen(net::socket_base::max_listen_connections, failed);
        if (failed) {
            std::cerr << "rumo-server: cannot listen on TCP port " << port << ": " << failed.message() << "\n";
            return false;
        }
        port_ = sockets->acceptor.local_endpoint().port();
        sockets->discovery.open(udp::v4(), failed);
        if (!failed) sockets->discovery.bind(udp::endpoint(address, static_cast<unsigned short>(port_)), failed);
        if (!failed) break;
        error_code ignored;
        sockets->acceptor.close(ignored);
        sockets->discovery.close(ignored);
        if (i + 1 == attempts) {
            std::cerr << "rumo-server: cannot bind UDP port " << port_ << ": " << failed.message() << "\n";
            return false;
        }
    }
    sockets->answer =
        std::make_shared<const std::string>("701 HOST " + options_.hostName + " " + std::to_string(port_));
    sockets_ = sockets;
    return true;
}

bool HallLink::Start() {
    if (!Bind(options_.port)) return false;
    log_.Write("Listening on port " + std::to_string(port_) + " as " + options_.hostName);
    net::post(sockets_->acceptor.get_executor(), [this] { Accept(); });
    net::post(sockets_->discovery.get_executor(), [this] { Discover(); });
    return true;
}

void HallLink::Discover() {
    auto sockets = sockets_;
    sockets->discovery.async_receive_from(
        net::buffer(sockets->datagram), sockets->asker, [this, sockets](error_code error, std::size_t n) {
            if (error == net::error::operation_aborted || !sockets->discovery.is_open()) return;
            if (!error && std::string_view(sockets->datagram, n) == "700 LOST") {
                error_code failed;
                sockets->discovery.send_to(net::buffer(*sockets->answer), sockets->asker, 0, failed);
                if (failed) log_.Write("Discovery answer failed: " + failed.message());
            }
            Discover();
        });
}

void HallLink::Accept() {
    auto sockets = sockets_;
    sockets->acceptor.async_accept(
        net::make_strand(loop_.Context()), [this, sockets](error_code error, tcp::socket socket) {
            if (error == net::error::operation_aborted || !sockets->acceptor.is_open()) return;
            if (!error) {
                error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                const auto peer = socket.remote_endpoint(ignored);
                const std::string name = peer.address().to_string() + ":" + std::to_string(peer.port());
                auto session = std::make_shared<Session>(*this, std::move(socket), name);
                {
                    std::lock_guard lock(sessionsMutex_);
                    std::erase_if(sessions_, [](const std::weak_ptr<Session>& s) { return s.expired(); });
                    sessions_.push_back(session);
                }
                session->Run();
            }
            Accept();
        });
}

void HallLink::ResendPairings() {
    std::lock_guard lock(sessionsMutex_);
    for (const auto& weak : sessions_)
        if (const auto session = weak.lock()) session->SendNewPairings();
}

void HallLink::ApplyStatement(const std::string& statement) {
    tree_.Apply(statement);
    WriteTreeOut();
    if (games_) games_->OnStatement(tree_, statement);
}

void HallLink::WriteTreeOut() {
    if (options_.treeOut.empty()) return;
    const std::string temporary = options_.treeOut + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << tree_.WriteStatements(false);
        if (!out) {
            log_.Write("Cannot write " + temporary);
            return;
        }
    }
    if (std::rename(temporary.c_str(), options_.treeOut.c_str()) != 0) log_.Write("Cannot replace " + options_.treeOut);
}

}  // namespace rumoserver
