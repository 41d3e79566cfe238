/*
 * Runs a TCP server for hall clients and a UDP discovery responder on the same port number. Start
 * binds both and starts discovery, accept and, with a game keeper, refresh threads; each accepted
 * client gets a Session served on its own thread. Received bytes are deciphered in whole blocks
 * and split into lines that move the session through Identify, Login and Ready. A ready client's
 * object updates go into the shared tree under treeMutex_, which also guards the tree file and the
 * game keeper, and a board announcement brings that board's pairing back. Stop sets stopping_,
 * wakes each blocking wait and joins the threads before closing client sockets.
 */
#include "tools/rumo-server/server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "componentclasses/encryption.h"
#include "objects/protocol_parser.h"
#include "tools/rumo-server/game_keeper.h"
#include "tools/rumo-server/pairings.h"
#include "tools/rumo-server/server_log.h"

namespace rumoserver {

namespace {

// Longest line a client may write; beyond it the client is dropped.
constexpr std::size_t kMaxLine = 64u << 20;
// The statement is whatever follows this prefix, trailing space included, so "320 OBJECTUPDATE
// A.b=1" yields "A.b=1".
constexpr const char* kObjectUpdate = "320 OBJECTUPDATE ";

// compare stops at the end of a shorter text and then reports a difference, so a text shorter than
// the prefix gives false without reading past its end.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Passing one byte less than the buffer keeps the zeroed last byte as a terminator even if the
// name is cut short; a failed call or an empty name gives "localhost".
std::string ThisHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

// An empty host means every local address, a dotted address is parsed directly, and any other name
// takes the first IPv4 address the lookup returns.
bool ResolveIPv4(const std::string& host, in_addr& address) {
    if (host.empty()) {
        address.s_addr = htonl(INADDR_ANY);
        return true;
    }
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

// Loops because send may accept fewer bytes than asked; MSG_NOSIGNAL turns a write to a closed
// peer into an error return instead of SIGPIPE, EINTR is retried, and an error or zero-byte send
// gives false.
bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// One per accepted client, owned by sessions_ through a unique_ptr so its address stays fixed
// while its thread holds a reference to it.
struct TournamentServer::Session {
    enum class Stage { Identify, Login, Ready };

    int fd = -1;
    std::string peer;
    std::atomic<Stage> stage{Stage::Identify};  // read by a new round's sender too
    std::thread thread;
    // Set by the session thread only after Serve returns; ReapFinishedSessions joins and closes
    // only sessions with this set.
    std::atomic<bool> finished{false};
    std::mutex boardsMutex;           // the sets below: a new round is sent from another thread
    // ResendPairings sends to every board in announced and adds each one it sends to paired.
    std::set<std::string> paired;     // boards whose pairing went to this client
    std::set<std::string> announced;  // boards this client has
    // The session thread and ResendPairings may both write to fd; holding this across the whole
    // SendAll keeps one line and its newline from interleaving with another. Outgoing lines go out
    // as plain text; only received bytes are deciphered.
    std::mutex writeMutex;            // keeps lines whole

    bool Send(const std::string& line) {
        std::lock_guard lock(writeMutex);
        return SendAll(fd, line + "\n");
    }
    // Sends the table and both players as three 321 lines; failed sends are ignored, and the
    // pairing's event and round are not sent.
    void SendPairing(const std::string& board, const Pairing& pairing) {
        Send("321 OBJECTUPDATE " + board + ".table=" + pairing.table);
        Send("321 OBJECTUPDATE " + board + ".whiteplayer=" + pairing.white);
        Send("321 OBJECTUPDATE " + board + ".blackplayer=" + pairing.black);
    }
};

// wakeFd_ is a non-blocking eventfd that Stop writes to so the accept thread's poll returns at
// once.
TournamentServer::TournamentServer(ServerOptions options, ServerLog& log, GameKeeper* games, const Pairings* pairings)
    : options_(std::move(options)), log_(log), games_(games), pairings_(pairings),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (options_.hostName.empty())
        options_.hostName =
            options_.bindAddress.empty() || options_.bindAddress == "0.0.0.0" ? ThisHostName() : options_.bindAddress;
}

// Stop runs first so no thread still polls or accepts on these descriptors when they are closed.
TournamentServer::~TournamentServer() {
    Stop();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Reads the bound address back with getsockname, so with port 0 port_ gets the port the kernel
// chose. On any failure the new socket is closed and listenFd_ and port_ stay as they were.
bool TournamentServer::OpenListener(int port) {
    in_addr address{};
    if (!ResolveIPv4(options_.bindAddress, address)) {
        std::cerr << "rumo-server: cannot resolve bind address " << options_.bindAddress << "\n";
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr = address;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    port_ = ntohs(addr.sin_port);
    return true;
}

// With port 0, each attempt opens a new listener on a kernel-chosen port and tries UDP on that
// number, closing the listener and trying again when UDP is taken, up to 50 times; a fixed port
// gets one attempt.
bool TournamentServer::Start() {
    // With port 0 the TCP port is picked first; its number must be free for UDP too.
    const int attempts = options_.port == 0 ? 50 : 1;
    for (int i = 0; i < attempts; ++i) {
        if (!OpenListener(options_.port)) {
            std::cerr << "rumo-server: cannot listen on TCP port " << options_.port << ": " << std::strerror(errno)
                      << "\n";
            return false;
        }
        if (udp_.Bind(options_.bindAddress, port_)) break;
        ::close(listenFd_);
        listenFd_ = -1;
        if (i + 1 == attempts) {
            std::cerr << "rumo-server: cannot bind UDP port " << port_ << ": " << std::strerror(udp_.LastError())
                      << "\n";
            return false;
        }
    }
    log_.Write("Listening on port " + std::to_string(port_) + " as " + options_.hostName);
    // The threads start only after a successful bind, so they read the final listenFd_ and port_.
    discoveryThread_ = std::thread([this] { ServeDiscovery(); });
    acceptThread_ = std::thread([this] { AcceptClients(); });
    if (games_) refreshThread_ = std::thread([this] { RefreshGames(); });
    return true;
}

void TournamentServer::Stop() {
    // exchange makes only the first call do the work; the destructor's call after an explicit Stop
    // returns here.
    if (stopping_.exchange(true)) return;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    // Wakes a Receive blocked with no timeout in ServeDiscovery so that thread sees stopping_.
    udp_.Interrupt();
    {
        std::lock_guard lock(treeMutex_);  // the refresher checks stopping_ under it
    }
    // After the empty lock above, the refresher is either waiting or has yet to test stopping_
    // under the lock, so this notification cannot be lost.
    stopRequested_.notify_all();
    if (refreshThread_.joinable()) refreshThread_.join();
    if (discoveryThread_.joinable()) discoveryThread_.join();
    if (acceptThread_.joinable()) acceptThread_.join();
    // The accept thread is joined first so no session can be added after the list is taken.
    // Shutting every socket down makes each blocked recv return 0, and the descriptor is closed
    // only after its thread is joined.
    std::list<std::unique_ptr<Session>> sessions;
    {
        std::lock_guard lock(sessionsMutex_);
        sessions.swap(sessions_);
    }
    for (auto& session : sessions) ::shutdown(session->fd, SHUT_RDWR);
    for (auto& session : sessions) {
        if (session->thread.joinable()) session->thread.join();
        ::close(session->fd);
    }
}

void TournamentServer::ServeDiscovery() {
    // The answer is built once; port_ is fixed before this thread starts.
    const std::string answer = "701 HOST " + options_.hostName + " " + std::to_string(port_);
    std::string request;
    platform::UdpEndpoint from;
    while (!stopping_) {
        // A timeout of -1 blocks until a datagram arrives or Interrupt wakes the call; anything
        // but the exact text "700 LOST" is ignored.
        const auto received = udp_.Receive(request, -1, &from);
        if (received == platform::UdpClient::Received::Error) break;
        if (received != platform::UdpClient::Received::Datagram || request != "700 LOST") continue;
        if (!udp_.SendTo(from, answer))
            log_.Write("Discovery answer failed: " + std::string(std::strerror(udp_.LastError())));
    }
}

void TournamentServer::RefreshGames() {
    // treeMutex_ is held except while waiting, so the wait lets ApplyStatement run between
    // refreshes, and Refresh, about every 500 ms, is serialised with statements.
    std::unique_lock lock(treeMutex_);
    while (!stopping_) {
        stopRequested_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_.load(); });
        if (!stopping_) games_->Refresh();
    }
}

// Finished sessions are taken out under the lock and joined outside it; their threads have already
// left Serve, so each join returns promptly, and the descriptor is closed only after it so no live
// thread uses a reused number.
void TournamentServer::ReapFinishedSessions() {
    std::list<std::unique_ptr<Session>> finished;
    {
        std::lock_guard lock(sessionsMutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if ((*it)->finished) {
                finished.push_back(std::move(*it));
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& session : finished) {
        session->thread.join();
        ::close(session->fd);
    }
}

void TournamentServer::AcceptClients() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // The one-second timeout makes finished sessions get reaped at least once a second even
        // when no one connects.
        const int n = ::poll(fds, 2, 1000);
        ReapFinishedSessions();
        if (n < 0 && errno != EINTR) break;
        // A timeout, an interrupted poll, a signal on the wake descriptor or a listener that is
        // not readable all go back to the loop test.
        if (n <= 0 || (fds[1].revents & POLLIN) || !(fds[0].revents & POLLIN)) continue;
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        // Only SOCK_CLOEXEC is asked for, so the client socket blocks and Serve's recv waits for
        // data.
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        auto session = std::make_unique<Session>();
        session->fd = fd;
        session->peer = std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
        // Taken before the unique_ptr moves into the list; the Session itself never moves, so the
        // thread's reference stays valid.
        Session& ref = *session;
        std::lock_guard lock(sessionsMutex_);
        // Checked under sessionsMutex_, so a client accepted once Stop has begun is closed instead
        // of being given a thread.
        if (stopping_) {
            ::close(fd);
            break;
        }
        sessions_.push_back(std::move(session));
        // thread is assigned while sessionsMutex_ is held, and Stop and ReapFinishedSessions reach
        // sessions only under that lock, so they never see it unassigned.
        ref.thread = std::thread([this, &ref] {
            Serve(ref);
            ref.finished = true;
        });
    }
}

void TournamentServer::Serve(Session& session) {
    log_.Write("Client " + session.peer + " connected");
    session.Send("161 IDENTIFY");
    // A partial block is kept here between reads: with two and a half blocks received, two are
    // deciphered and the half block waits for the next recv.
    std::string cipher;  // received bytes not yet a whole block
    std::string plain;   // deciphered text not yet a whole line
    char chunk[64 * 1024];
    bool open = true;
    while (open && !stopping_) {
        const ssize_t n = ::recv(session.fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        cipher.append(chunk, static_cast<std::size_t>(n));
        const std::size_t whole = cipher.size() - cipher.size() % encryption::kBlockSize;
        plain += encryption::DecipherText(encryption::kCycles, std::string_view(cipher).substr(0, whole),
                                          encryption::BuiltInKey());
        cipher.erase(0, whole);
        std::size_t start = 0;
        // Each complete line is handled with a trailing CR removed and empty lines skipped; the
        // loop stops at the first line HandleLine rejects.
        for (std::size_t lf; open && (lf = plain.find('\n', start)) != std::string::npos; start = lf + 1) {
            std::string line = plain.substr(start, lf - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) open = HandleLine(session, line);
        }
        plain.erase(0, start);
        // After complete lines are erased, plain holds only an unfinished line, so this drops a
        // client whose line has passed 64 MiB without a newline.
        if (plain.size() > kMaxLine) {
            log_.Write("Client " + session.peer + " sent an overlong line; dropped");
            break;
        }
    }
    ::shutdown(session.fd, SHUT_RDWR);
    log_.Write("Client " + session.peer + " disconnected");
}

// Returning false ends the connection. Identify accepts any "162 ID " line, Login only the exact
// user and password, and Ready applies object updates and answers anything else with 390 UNKNOWN
// COMMAND while staying connected.
bool TournamentServer::HandleLine(Session& session, const std::string& line) {
    log_.Write("<< " + session.peer + " " + line);
    switch (session.stage) {
    case Session::Stage::Identify:
        if (StartsWith(line, "162 ID ")) {
            session.stage = Session::Stage::Login;
            return session.Send("163 LOGIN");
        }
        break;
    case Session::Stage::Login:
        if (line == std::string("164 LOGIN ") + kLoginUser + " " + kLoginPassword) {
            session.stage = Session::Stage::Ready;
            log_.Write("Client " + session.peer + " logged in");
            if (!session.Send("165 WELCOME")) return false;
            SendGreeting(session);
            return true;
        }
        break;
    case Session::Stage::Ready:
        if (StartsWith(line, kObjectUpdate)) {
            const std::string statement = line.substr(std::string_view(kObjectUpdate).size());
            // The statement goes into the tree first, then any pairing reply for a board it
            // announces.
            ApplyStatement(statement);
            SendPairing(session, statement);
            return true;
        }
        session.Send("390 UNKNOWN COMMAND");
        return true;
    }
    // A change that raced the handshake is refused but costs no connection.
    if (StartsWith(line, "320 ")) return session.Send("390 NOT LOGGED IN");
    session.Send("390 LOGIN REFUSED");
    log_.Write("Client " + session.peer + " refused");
    return false;
}

void TournamentServer::SendGreeting(Session& session) {
    // The file is read again for each login, so a changed file reaches the next client to log in.
    if (options_.sendFile.empty()) return;
    std::ifstream in(options_.sendFile, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves the stream failed without eof and is logged; reading to
    // the end also sets eof and is no error.
    if (!in && !in.eof()) {
        log_.Write("Cannot read " + options_.sendFile);
        return;
    }
    TAEOS_Parser parser;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t lf = content.find('\n', pos);
        if (lf == std::string::npos) lf = content.size();
        std::string line = content.substr(pos, lf - pos);
        // min keeps pos at the end when the last line has no newline.
        pos = std::min(content.size(), lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (!session.Send(line)) return;
        ParseLine(parser, line);
        // After a line with code 311, its first argument counts raw bytes that follow it in the
        // file and go out unchanged, without line splitting; the count is clamped to what remains
        // and a count of zero or less sends nothing. For example "311 x 5" followed by "ab\ncd"
        // sends those five bytes as they stand.
        if (parser.code == 311) {
            const long long count = std::atoll(GetArg(parser, 0).c_str());
            const std::size_t n =
                count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), content.size() - pos) : 0;
            if (!SendAll(session.fd, content.substr(pos, n))) return;
            pos += n;
        }
    }
    log_.Write("Sent " + options_.sendFile + " to " + session.peer);
}

// The board of a statement that puts a board object into "[boards]" ("MERK.[boards].NAME"),
// and so announces it, or "".
static std::string AnnouncedBoard(const std::string& statement) {
    // Only statements without "=" count; trailing ";", CR, LF and spaces are cut and a name still
    // holding "." is refused, so "MERK.[boards].B1;" gives "B1" and "MERK.[boards].B1.x" gives "".
    const std::string marker = ".[boards].";
    const auto at = statement.find(marker);
    if (at == std::string::npos || statement.find('=') != std::string::npos) return {};
    std::string name = statement.substr(at + marker.size());
    while (!name.empty() && (name.back() == ';' || name.back() == '\r' || name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    return name.find('.') == std::string::npos ? name : std::string();
}

// The board goes into announced even when it has no pairing, so a later ResendPairings covers it;
// a board already in paired is not sent again. The lock is released around Find and the send.
void TournamentServer::SendPairing(Session& session, const std::string& statement) {
    const std::string board = AnnouncedBoard(statement);
    if (board.empty() || !pairings_) return;
    {
        std::lock_guard lock(session.boardsMutex);
        session.announced.insert(board);
        if (session.paired.count(board)) return;
    }
    const auto pairing = pairings_->Find(board);
    if (!pairing) return;
    {
        std::lock_guard lock(session.boardsMutex);
        session.paired.insert(board);
    }
    session.SendPairing(board, *pairing);
    log_.Write("Sent the pairing of " + board + " to " + session.peer);
}

// Holds sessionsMutex_ throughout so no session is reaped meanwhile; each announced set is copied
// under its lock, and every announced board with a pairing is sent again, whether or not it was
// sent before.
void TournamentServer::ResendPairings() {
    if (!pairings_) return;
    std::lock_guard lock(sessionsMutex_);
    for (auto& session : sessions_) {
        if (session->finished || session->stage != Session::Stage::Ready) continue;
        std::set<std::string> boards;
        {
            std::lock_guard boardsLock(session->boardsMutex);
            boards = session->announced;
        }
        for (const std::string& board : boards)
            if (const auto pairing = pairings_->Find(board)) {
                {
                    std::lock_guard boardsLock(session->boardsMutex);
                    session->paired.insert(board);
                }
                session->SendPairing(board, *pairing);
                log_.Write("Sent the new round's pairing of " + board + " to " + session->peer);
            }
    }
}

void TournamentServer::ApplyStatement(const std::string& statement) {
    // One lock for tree, file and game keeper keeps all three seeing statements from every session
    // in the same order.
    std::lock_guard lock(treeMutex_);
    tree_.Apply(statement);
    WriteTreeOut();
    if (games_) games_->OnStatement(tree_, statement);
}

// Writes the whole tree to a ".tmp" file and renames it over treeOut, so treeOut is replaced in
// one step and never seen half written; the inner scope closes the stream before the rename.
void TournamentServer::WriteTreeOut() {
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
