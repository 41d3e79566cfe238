/*
 * Serves the hall port: a TCP listener for hall programs and a UDP discovery socket on the same
 * port number. Each Session takes one connection through identification (with a hall-key proof
 * when a key is set), login, and then object-update lines. Lines are cut, deciphered or opened,
 * and decoded on the session's strand, then handed in batches to the games thread. There
 * ApplyStatement checks which connection owns each object, applies the text to the tree, writes
 * the tree file and informs the game keeper. The session reads on only after its batch is applied.
 */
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
#include <sstream>

#if __has_include(<netinet/tcp.h>)
#include <netinet/tcp.h>  // the keep-alive timings
#endif

#include "componentclasses/encryption.h"
#include "componentclasses/hall_key.h"
#include "objects/hall_protocol.h"
#include "objects/protocol_parser.h"
#include "objects/statements.h"
#include "server/base/replaced_file.h"
#include "server/base/server_log.h"
#include "server/base/utf8_text.h"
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

bool StartsWith(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix compares unequal, so it is no match.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string ThisHostName() {
    error_code failed;
    const std::string name = net::ip::host_name(failed);
    // Falls back to "localhost" when the host name cannot be read or is empty.
    return failed || name.empty() ? "localhost" : name;
}

// The board of a statement that puts a board object into "[boards]" ("MERK.[boards].NAME"),
// and so announces it, or "".
std::string AnnouncedBoard(const std::string& statement) {
    const std::string marker = ".[boards].";
    const auto at = statement.find(marker);
    // "MERK.[boards].B1;" gives "B1". "MERK.[boards].B1.table=3" gives "", because any "=" marks a
    // change and not an announcement.
    if (at == std::string::npos || statement.find('=') != std::string::npos) return {};
    std::string name = statement.substr(at + marker.size());
    while (!name.empty() && (name.back() == ';' || name.back() == '\r' || name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    // "MERK.[boards].B1.x" names something below the board, not the board itself, so it gives "".
    return name.find('.') == std::string::npos ? name : std::string();
}

// The object a statement changes, read as the tree reads it (objects/statements.cpp), so that no spelling
// names one object here and another there: a deletion's first name; else the last member along
// "OWNER.[collection].MEMBER.[collection].MEMBER", else the first name.
std::string StatementObject(std::string_view statement) {
    const std::string_view remove = "delete ";
    if (statement.substr(0, remove.size()) == remove) {
        const std::string_view rest = TrimBlanks(statement.substr(remove.size()));
        const auto blank = rest.find(' ');
        // "delete  B1.x" is trimmed to "B1.x", which has no blank, so the name runs up to the dot:
        // "B1". "delete B1 now" gives "B1" up to the blank.
        return std::string(rest.substr(0, blank != std::string_view::npos ? blank : rest.find('.')));
    }
    TAEOS_Parser parser;
    parser.line = statement;
    std::string object = NextToken(parser);
    // Each "[collection]" token followed by a name moves the object one level down; the loop stops
    // at the first token that does not open a collection.
    for (std::string next = NextToken(parser); !next.empty() && next.front() == '['; next = NextToken(parser)) {
        std::string member = NextToken(parser);
        if (member.empty() || member == "*") break;  // a collection's star object is its owner's
        object = std::move(member);
    }
    return object;
}

}  // namespace

// Shared by the Accept and Discover handlers through copies of the shared_ptr. The acceptor and
// the discovery socket each run on a strand of their own, so one pending receive reuses datagram
// and asker.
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
    // The login timer uses the socket's executor, the strand that Accept made, so its handler
    // never runs at the same time as a read or write handler.
    Session(HallLink& server, tcp::socket socket, std::string address, std::string peer, std::uint64_t id)
        : server_(server), socket_(std::move(socket)), loginTimer_(socket_.get_executor()),
          address_(std::move(address)), peer_(std::move(peer)), id_(id) {}

    // Must be called on a session already owned by a shared_ptr, because every handler keeps the
    // session alive through shared_from_this.
    void Run() {
        server_.log_.Write("Client " + peer_ + " connected");
        loginTimer_.expires_after(server_.options_.loginTime);
        // Cancelling the timer at login or Close delivers an error, and the handler then does
        // nothing. Only a real expiry before Ready closes the link.
        loginTimer_.async_wait([self = shared_from_this()](error_code error) {
            if (error || self->stage_ == Stage::Ready) return;
            self->server_.log_.Write("Client " + self->peer_ + " did not log in in time; closed");
            self->Close();
        });
        if (server_.options_.hallKey) {
            serverNonce_ = hallkey::NewNonce();
            // With a key, the greeting carries this connection's fresh nonce in hex, and the
            // client must prove the key against it.
            Send(std::string(hallprotocol::kIdentify) + " " + hallkey::ToHex(serverNonce_));
        } else {
            Send(hallprotocol::kIdentify);
        }
        Read();
    }

private:
    enum class Stage { Identify, Login, Ready };

    void Read() {
        // At most one read is pending. The next one is started only from Take, at once or after
        // the batch is applied, so stopping there stops reading.
        socket_.async_read_some(net::buffer(chunk_), [self = shared_from_this()](error_code error, std::size_t n) {
            if (error) return self->Close();
            self->Take(n);
        });
    }

    void Take(std::size_t n) {
        // Bytes that arrive after Close are dropped.
        if (closed_) return;
        if (server_.options_.hallKey) {
            // A keyed link carries text lines only: other bytes (the built-in cipher's) end it at once.
            if (std::any_of(chunk_, chunk_ + n, [](char c) {
                    const auto byte = static_cast<unsigned char>(c);
                    return (byte < 0x20 && byte != '\r' && byte != '\n') || byte >= 0x7f;
                })) {
                server_.log_.Write("Client " + peer_ + " sent bytes that are no text line (no hall key?); closed");
                return Close();
            }
            text_.append(chunk_, n);
        } else {
            cipher_.append(chunk_, n);
            // Only a multiple of the block size is deciphered; the rest waits in cipher_ for the
            // next chunk.
            const std::size_t whole = cipher_.size() - cipher_.size() % encryption::kBlockSize;
            text_ += encryption::DecipherText(encryption::kCycles, std::string_view(cipher_).substr(0, whole),
                                              encryption::BuiltInKey());
            cipher_.erase(0, whole);
        }
        std::vector<std::string> statements;
        std::size_t start = 0;
        bool open = true;
        // Stops at the first line that ends the link. start then points just past that line, so
        // the lines after it go away with text_.
        for (std::size_t lf; open && (lf = text_.find('\n', start)) != std::string::npos; start = lf + 1) {
            std::string line = text_.substr(start, lf - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The length check comes before a sealed line is opened, so an overlong line is never
            // opened.
            if (line.size() > server_.options_.maxLine) {
                open = Overlong();
            } else if (!line.empty() && seal_) {
                auto opened = seal_->Open(line);
                if (!opened) {
                    server_.log_.Write("Client " + peer_ + " sent a line that does not open under its key; closed");
                    return Close();
                }
                // The hall programs run on Windows: a line that is not UTF-8 is Windows-1252.
                open = HandleLine(Utf8Text(*opened), statements);
            } else if (!line.empty()) {
                open = HandleLine(Utf8Text(line), statements);
            }
        }
        // Keeps only the unfinished last line.
        text_.erase(0, start);
        // An unfinished line that is already over the limit ends the link without waiting for its
        // end.
        if (open && text_.size() > server_.options_.maxLine) open = Overlong();
        // closeWhenSent_ lets the replies already queued, such as "390 LOGIN REFUSED", go out
        // before Flush closes the link.
        if (!open) {
            // Nothing more is read: what is left of the client's bytes is not kept.
            closeWhenSent_ = true;
            std::string().swap(text_);
            std::string().swap(cipher_);
        }
        if (statements.empty()) {
            // With nothing to apply, reading goes on at once. Flush also closes a refused link
            // whose queue is already empty.
            if (open) Read();
            return Flush();
        }
        // The statements are applied in order on the games' thread; this line reads on once they are,
        // so that a hall program faster than the games waits in its socket, not in our memory.
        server_.gamesThread_.Post([self = shared_from_this(), statements = std::move(statements), open] {
            // Runs on the games thread. The session is kept alive by self, and its strand takes
            // over again only through the post below.
            for (const auto& statement : statements) self->server_.ApplyStatement(statement, self->id_, self->peer_);
            net::post(self->socket_.get_executor(), [self, open] {
                if (open) self->Read();
                self->Flush();
            });
        });
    }

    // Always false, so the caller marks the link as ended.
    bool Overlong() {
        server_.log_.Write("Client " + peer_ + " sent a line longer than " + std::to_string(server_.options_.maxLine) +
                           " bytes; closed");
        return false;
    }

    // Returns whether the link stays open. Lines that pass are answered here on the strand, before
    // any statement of the batch is applied.
    bool HandleLine(const std::string& line, std::vector<std::string>& statements) {
        server_.log_.Write("<< " + peer_ + " " + line);
        switch (stage_) {
        case Stage::Identify:
            // Without a key, any line that starts with the id prefix passes. With a key, the proof
            // must also match.
            if (StartsWith(line, hallprotocol::kId) && Identify(line)) {
                stage_ = Stage::Login;
                Send(hallprotocol::kLoginAsked);
                return true;
            }
            break;
        case Stage::Login:
            // The login line must match exactly, with no extra blanks.
            if (line ==
                std::string(hallprotocol::kLogin) + hallprotocol::kLoginUser + " " + hallprotocol::kLoginPassword) {
                stage_ = Stage::Ready;
                loginTimer_.cancel();
                server_.log_.Write("Client " + peer_ + " logged in" +
                                   (seal_ ? " with the hall key" : " (no hall key: anyone may)"));
                Send(hallprotocol::kWelcome);
                SendGreeting();
                return true;
            }
            break;
        case Stage::Ready:
            if (StartsWith(line, hallprotocol::kObjectUpdate)) {
                statements.push_back(line.substr(std::string_view(hallprotocol::kObjectUpdate).size()));
                // The pairing is looked up now, while the statement is still unapplied; an
                // announcement needs no application to be recognised.
                SendPairing(statements.back());
                return true;
            }
            // An unknown command gets an answer but keeps the connection.
            Send("390 UNKNOWN COMMAND");
            return true;
        }
        // A change that raced the handshake is refused but costs no connection; with a key, only once the
        // proof is in: before, nothing but the proof is taken.
        if (StartsWith(line, "320 ") && (seal_ || !server_.options_.hallKey)) {
            Send("390 NOT LOGGED IN");
            return true;
        }
        // Any other line before login ends the link once the refusal has been sent.
        Send("390 LOGIN REFUSED");
        server_.log_.Write("Client " + peer_ + " refused");
        return false;
    }

    // "162 ID" + id; with a key also the client's nonce and its proof, after which every line is sealed.
    bool Identify(const std::string& line) {
        const auto& key = server_.options_.hallKey;
        // Without a key, no seal is made and every later line travels in plain text.
        if (!key) return true;
        std::istringstream words(line.substr(std::string_view(hallprotocol::kId).size()));
        std::string id, nonceText, proofText;
        words >> id >> nonceText >> proofText;
        const auto clientNonce = hallkey::FromHex(nonceText, hallkey::kNonceBytes);
        // The proof's byte count is taken from its own hex length; a proof of the wrong length
        // fails in ProofMatches or in FromHex.
        const auto proof = hallkey::FromHex(proofText, proofText.size() / 2);
        if (!clientNonce || !proof || !hallkey::ProofMatches(*key, serverNonce_, *clientNonce, *proof)) {
            server_.log_.Write("Client " + peer_ + " gave no proof of the hall key");
            return false;
        }
        // From here on, Take opens every line with this seal and Send seals every reply, starting
        // with the login question that follows.
        seal_ = std::make_unique<hallkey::LineSeal>(hallkey::LineSeal::Side::Server, *key, serverNonce_, *clientNonce);
        return true;
    }

    void SendGreeting() {
        const std::string& file = server_.options_.sendFile;
        if (file.empty()) return;
        std::ifstream in(file, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A read failure other than reaching the end of the file logs it and sends nothing of the
        // file.
        if (!in && !in.eof()) {
            server_.log_.Write("Cannot read " + file);
            return;
        }
        // Twice the file size is added to the allowance, so a large greeting does not trip the
        // queue limit.
        greetingBytes_ += 2 * content.size();  // sealed, it grows by a third and more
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
            // A block line is followed by raw bytes, as many as its first argument gives. A count
            // of 500 with 300 bytes left sends those 300, and a negative count or one that is no
            // number sends none.
            if (parser.code == hallprotocol::kCodeBlock) {
                const long long count = std::atoll(GetArg(parser, 0).c_str());
                const std::size_t n =
                    count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), content.size() - pos) : 0;
                // Sealed, a block travels as one line of its own.
                if (seal_)
                    Send(content.substr(pos, n));
                else
                    SendBytes(content.substr(pos, n));
                pos += n;
            }
        }
        server_.log_.Write("Sent " + file + " to " + peer_);
    }

public:
    // A new round's pairings, for every board this client has announced.
    void SendNewPairings() {
        // Posted onto the session's strand, because the caller runs on another thread, so that
        // announced_, paired_ and the queue are touched only there.
        net::post(socket_.get_executor(), [self = shared_from_this()] {
            const Pairings* pairings = self->server_.pairings_;
            if (!pairings || self->closed_ || self->stage_ != Stage::Ready) return;
            // Unlike SendPairing, this goes to every announced board with a pairing in the new
            // round, even those already paired.
            for (const std::string& board : self->announced_)
                if (const auto pairing = pairings->Find(board)) {
                    self->paired_.insert(board);
                    self->SendPairingOf(board, *pairing);
                    self->server_.log_.Write("Sent the new round's pairing of " + board + " to " + self->peer_);
                }
        });
    }

    std::uint64_t Id() const { return id_; }

private:
    void SendPairingOf(const std::string& board, const Pairing& pairing) {
        // Three separate updates per board: table, white player, black player.
        Send(hallprotocol::kServerUpdate + board + ".table=" + pairing.table);
        Send(hallprotocol::kServerUpdate + board + ".whiteplayer=" + pairing.white);
        Send(hallprotocol::kServerUpdate + board + ".blackplayer=" + pairing.black);
    }

    void SendPairing(const std::string& statement) {
        const Pairings* pairings = server_.pairings_;
        const std::string board = AnnouncedBoard(statement);
        // The announcement is recorded even when there are no pairings yet, so a later round can
        // still reach this board.
        if (!board.empty()) announced_.insert(board);
        if (!pairings || pairings->Empty()) return;
        // Here a board's pairing goes to a connection at most once.
        if (board.empty() || paired_.count(board)) return;
        const auto pairing = pairings->Find(board);
        if (!pairing) return;
        paired_.insert(board);
        SendPairingOf(board, *pairing);
        server_.log_.Write("Sent the pairing of " + board + " to " + peer_);
    }

    // Sealing happens before the newline is added, so each sealed line is still one text line.
    void Send(const std::string& line) { SendBytes((seal_ ? seal_->Seal(line) : line) + "\n"); }
    void SendBytes(std::string bytes) {
        if (closed_) return;
        queued_ += bytes.size();
        outgoing_.push_back(std::move(bytes));
        // With maxQueued of 100000 and a 10000-byte greeting, the link closes once more than
        // 120000 bytes are waiting unsent.
        if (queued_ > server_.options_.maxQueued + greetingBytes_) {
            server_.log_.Write("Client " + peer_ + " reads nothing of " + std::to_string(queued_) +
                               " bytes waiting; closed");
            return Close();
        }
        Flush();
    }

    // One write at a time. The front string stays in the deque until its write completes, because
    // the buffer points into it.
    void Flush() {
        if (writing_ || closed_) return;
        if (outgoing_.empty()) {
            // A refused or overlong link closes only once its queue is empty.
            if (closeWhenSent_) Close();
            return;
        }
        writing_ = true;
        net::async_write(socket_, net::buffer(outgoing_.front()),
                         [self = shared_from_this()](error_code error, std::size_t) {
                             // The bookkeeping comes before the error check, so queued_ always
                             // equals the bytes still in outgoing_.
                             self->writing_ = false;
                             self->queued_ -= self->outgoing_.front().size();
                             self->outgoing_.pop_front();
                             if (error) return self->Close();
                             self->Flush();
                         });
    }

    void Close() {
        // Close can be reached from several handlers; only the first call does anything.
        if (closed_) return;
        closed_ = true;
        error_code ignored;
        loginTimer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        // Lines not sent are dropped, apart from the one being written.
        while (outgoing_.size() > (writing_ ? 1u : 0u)) {
            queued_ -= outgoing_.back().size();
            outgoing_.pop_back();
        }
        // Its boards are free once what it sent before is applied; then the log says it is gone.
        server_.gamesThread_.Post([&server = server_, id = id_] { server.ReleaseBoards(id); });
        // Frees this address's place among the counted connections that OpenConnection took.
        server_.CloseConnection(address_);
        server_.log_.Write("Client " + peer_ + " disconnected");
    }

    HallLink& server_;
    tcp::socket socket_;
    net::steady_timer loginTimer_;
    const std::string address_;
    const std::string peer_;
    const std::uint64_t id_;
    // Moves only forward: Identify, then Login, then Ready.
    Stage stage_ = Stage::Identify;
    char chunk_[16 * 1024];
    std::string cipher_;  // received bytes not yet a whole block (without a key)
    std::string text_;    // received text not yet a whole line
    // Empty without a key; Identify compares the proof against it.
    std::string serverNonce_;
    std::unique_ptr<hallkey::LineSeal> seal_;  // with a key, from the client's proof on
    std::deque<std::string> outgoing_;
    std::size_t queued_ = 0;         // bytes in outgoing_
    std::size_t greetingBytes_ = 0;  // the --send file is let past the queue's limit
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
    // The host name that discovery answers with: the bind address when one is given, else the
    // system's host name.
    if (options_.hostName.empty())
        options_.hostName =
            options_.bindAddress.empty() || options_.bindAddress == "0.0.0.0" ? ThisHostName() : options_.bindAddress;
}

bool HallLink::Bind(int port) {
    error_code failed;
    // Without a bind address, every IPv4 interface.
    net::ip::address address = net::ip::address_v4::any();
    if (!options_.bindAddress.empty()) {
        address = net::ip::make_address(options_.bindAddress, failed);
        if (failed) {
            tcp::resolver resolver(loop_.Context());
            // A bind address that is no literal address is looked up as an IPv4 host name, and its
            // first result is used.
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
    // A TCP failure ends Bind at once. A UDP failure closes both sockets and, with port 0, tries
    // again on a new TCP port.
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
        // Read back from the acceptor, because with port 0 only the system knows the number.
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
    // Built once, as "701 HOST <name> <port>", and shared by every discovery answer.
    sockets->answer =
        std::make_shared<const std::string>("701 HOST " + options_.hostName + " " + std::to_string(port_));
    // sockets_ is set only after both sockets are bound.
    sockets_ = sockets;
    return true;
}

bool HallLink::Start() {
    // Accept and Discover run only after Bind has set sockets_.
    if (!Bind(options_.port)) return false;
    log_.Write("Listening on port " + std::to_string(port_) + " as " + options_.hostName);
    // Each loop begins on its own socket's strand.
    net::post(sockets_->acceptor.get_executor(), [this] { Accept(); });
    net::post(sockets_->discovery.get_executor(), [this] { Discover(); });
    return true;
}

void HallLink::Discover() {
    // The copy keeps the sockets alive while the receive is pending.
    auto sockets = sockets_;
    sockets->discovery.async_receive_from(
        net::buffer(sockets->datagram), sockets->asker, [this, sockets](error_code error, std::size_t n) {
            // An aborted receive or a closed socket ends the loop; any other error re-arms it.
            if (error == net::error::operation_aborted || !sockets->discovery.is_open()) return;
            // Only the exact "700 LOST" text, from an allowed address, gets an answer; the send
            // blocks only this strand.
            if (!error && std::string_view(sockets->datagram, n) == hallprotocol::kLost &&
                options_.allow.Allows(sockets->asker.address())) {
                error_code failed;
                sockets->discovery.send_to(net::buffer(*sockets->answer), sockets->asker, 0, failed);
                if (failed) log_.Write("Discovery answer failed: " + failed.message());
            }
            Discover();
        });
}

void HallLink::Accept() {
    auto sockets = sockets_;
    // Each connection gets a new strand of its own, which becomes its session's strand.
    sockets->acceptor.async_accept(net::make_strand(loop_.Context()), [this, sockets](error_code error,
                                                                                      tcp::socket socket) {
        if (error == net::error::operation_aborted || !sockets->acceptor.is_open()) return;
        if (!error) {
            error_code ignored;
            const auto peer = socket.remote_endpoint(ignored);
            const std::string address = peer.address().to_string();
            const std::string name = address + ":" + std::to_string(peer.port());
            // The network filter comes before the connection limit, so a refused address never
            // takes a place in the count.
            if (!options_.allow.Allows(peer.address())) {
                log_.Write("Client " + name + " is not on the allowed networks; closed");
                return Refuse(std::move(socket));
            }
            // A false from connections_ refuses the connection, and nothing is counted for it.
            if (!OpenConnection(address)) {
                log_.Write("Client " + name + " is past the limit of connections; closed");
                return Refuse(std::move(socket));
            }
            socket.set_option(tcp::no_delay(true), ignored);
            // A hall program that vanished without a word (a cable pulled) is noticed, and its boards freed.
            socket.set_option(net::socket_base::keep_alive(true), ignored);
#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && defined(TCP_KEEPCNT)
            // After a minute of silence, three probes ten seconds apart: not the system's two hours.
            socket.set_option(net::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>(60), ignored);
            socket.set_option(net::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>(10), ignored);
            socket.set_option(net::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPCNT>(3), ignored);
#endif
            // Ids rise with each accepted connection, and board ownership is keyed by them, not by
            // address.
            auto session = std::make_shared<Session>(*this, std::move(socket), address, name, nextConnection_++);
            {
                std::lock_guard lock(sessionsMutex_);
                // Finished sessions are pruned here, so the list grows only with live ones.
                std::erase_if(sessions_, [](const std::weak_ptr<Session>& s) { return s.expired(); });
                sessions_.push_back(session);
            }
            session->Run();
        } else if (error == net::error::no_descriptors) {
            // Out of descriptors: a pause instead of a loop that spins on the same error.
            log_.Write("Out of descriptors; the hall port waits a second");
            // The timer is kept alive by its own handler; Accept starts again after the pause.
            auto pause = std::make_shared<net::steady_timer>(sockets->acceptor.get_executor(), std::chrono::seconds(1));
            return pause->async_wait([this, pause](error_code) { Accept(); });
        }
        // Re-arms after every outcome except the refusals and the pause, which re-arm through
        // their own paths.
        Accept();
    });
}

// The refusals return before the handler's own Accept, so this re-arms listening.
void HallLink::Refuse(tcp::socket socket) {
    error_code ignored;
    socket.close(ignored);
    Accept();
}

bool HallLink::OpenConnection(const std::string& address) { return connections_.Open(address); }

void HallLink::CloseConnection(const std::string& address) { connections_.Close(address); }

void HallLink::ResendPairings() {
    // The mutex is needed because Accept changes sessions_ on the acceptor's strand; sessions
    // already gone are skipped.
    std::lock_guard lock(sessionsMutex_);
    for (const auto& weak : sessions_)
        if (const auto session = weak.lock()) session->SendNewPairings();
}

// Runs on the games thread. Every statement of the text is checked before any is applied, so one
// refusal refuses the whole text.
bool HallLink::ApplyStatement(const std::string& statement, std::uint64_t connection, const std::string& peer) {
    // Every statement of the text as the tree will cut it (up to a NUL, then after each ";" before a line end).
    for (std::string_view rest = std::string_view(statement).substr(0, statement.find('\0')); !rest.empty();) {
        const std::string_view one = FirstStatement(rest, rest);
        const std::string object = StatementObject(one);
        // The common root may be changed by anyone, but no one may delete it.
        if (object == hallprotocol::kLoginUser) {
            // The hall programs' common root: changing it is harmless, deleting it would take every board.
            if (one.rfind("delete ", 0) == 0) {
                log_.Write("Refused from " + peer + ": " + statement +
                           " (it would delete every hall program's boards)");
                return false;
            }
        } else if (!object.empty()) {
            // The first connection that changes an object owns it until ReleaseBoards runs for
            // that connection.
            const auto [owner, isNew] = owners_.try_emplace(object, Owner{connection, peer});
            if (!isNew && owner->second.connection != connection) {
                log_.Write("Refused from " + peer + ": " + statement + " (" + object + " belongs to " +
                           owner->second.peer + ")");
                return false;
            }
        }
    }
    // The tree changes first, so the written file and the game keeper both see the text applied.
    tree_.Apply(statement);
    WriteTreeOut();
    if (games_) games_->OnStatement(tree_, statement);
    return true;
}

void HallLink::ReleaseBoards(std::uint64_t connection) {
    // Every object of that connection becomes free for the next connection that changes it.
    std::erase_if(owners_, [connection](const auto& owner) { return owner.second.connection == connection; });
}

void HallLink::WriteTreeOut() {
    if (options_.treeOut.empty()) return;
    // The file is replaced whole after each applied text; a failure is only logged.
    if (!ReplaceWholeFile(options_.treeOut, tree_.WriteStatements(false)))
        log_.Write("Cannot replace " + options_.treeOut);
}

}  // namespace rumoserver
