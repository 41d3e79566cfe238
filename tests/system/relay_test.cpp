// The games leave the hall: a bus of simulated boards, sornrumo reading them,
// rumo-server pushing its public view to two nginx relay nodes (from
// rumo-relay-config) that share one Redis, and spectators on both nodes.
#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <signal.h>
#include <sstream>
#include <thread>

#include "server/relay/relay_link.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/http_client.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"
#include "tests/system/headless_browser.h"
#include "tests/system/relay_node.h"
#include "tests/system/rumo_server_process.h"
#include "tests/system/sim_runner.h"
#include "tests/system/sornrumo_process.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testsupport::Eventually;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using systemtest::Answers;
using systemtest::FreePort;
using systemtest::kToken;
using systemtest::RelayNode;
using systemtest::RelaySoftwareInstalled;

// A bare TCP connect on loopback, used for Redis, which does not answer HTTP the way Answers
// expects.
bool Listens(int port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, error);
    return !error;
}

// One Redis on loopback that keeps nothing on disk: a restart loses every channel.
class RedisServer {
public:
    // The constructor starts Redis at once. Start may be called again after Stop with the same
    // port and folder, as the outage test does, so Url stays valid across restarts.
    RedisServer(const fs::path& dir, int port) : dir_(dir), port_(port) { Start(); }
    void Start() {
        testsupport::ChildOptions options;
        options.output = testsupport::Stream::ToFile(dir_ / "redis.log");
        // "--save" with an empty argument and "--appendonly no" turn off both kinds of
        // persistence.
        process_ = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{"redis-server", "--port", std::to_string(port_), "--bind", "127.0.0.1", "--save",
                                     "", "--appendonly", "no", "--dir", dir_.string()},
            options);
        // An ASSERT in a void function leaves only Start; the failure still fails the test.
        ASSERT_TRUE(Eventually([&] { return Listens(port_); }, 20s));
    }
    void Stop() { process_->Stop(SIGTERM, 10s); }
    std::string Url() const { return "redis://127.0.0.1:" + std::to_string(port_); }

private:
    fs::path dir_;
    int port_;
    std::unique_ptr<testsupport::ChildProcess> process_;
};

// A page's stream of events, kept open as a browser's EventSource keeps it: the data of every event.
class Spectator {
public:
    // The thread starts in the initializer. thread_ is declared last, so done_, the mutex and the
    // vectors already exist when Follow runs.
    Spectator(int port, std::string target) : thread_([this, port, target] { Follow(port, target); }) {}
    // done_ is looked at only when bytes arrive or a stream ends, so join waits until the stream
    // sends something or closes.
    ~Spectator() {
        done_ = true;
        thread_.join();
    }
    // Each getter returns a copy taken under the lock. Take grows the three vectors together, but
    // separate calls may see different lengths.
    std::vector<json> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> Texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    std::vector<Clock::time_point> Times() {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    // After a stream ends, Follow reconnects every 200 ms until done, so a spectator survives a
    // node restart. The events of all connections go into the same lists.
    void Follow(int port, const std::string& target) {
        while (!done_) {
            std::string pending;
            // Bytes may split an event anywhere; pending holds the unfinished tail between calls.
            testsupport::HttpClient("127.0.0.1", port).Stream(target, [&](const std::string& bytes) {
                pending += bytes;
                // Events end with a blank line. Each block is passed on with its last "\n", and
                // the separator is dropped. For example, "data: 1\n\ndata: 2" gives Take("data:
                // 1\n") and leaves "data: 2" pending.
                for (auto end = pending.find("\n\n"); end != std::string::npos; end = pending.find("\n\n")) {
                    Take(pending.substr(0, end + 1));
                    pending.erase(0, end + 2);
                }
                return !done_.load();
            });
            if (!done_) std::this_thread::sleep_for(200ms);
        }
    }
    // The data lines of one block are joined with "\n", as EventSource joins them. Other lines are
    // ignored, and a block without data, such as a keep-alive comment, records nothing.
    void Take(const std::string& block) {
        std::istringstream lines(block);
        std::string data;
        bool any = false;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("data: ", 0) == 0) {
                data += (any ? "\n" : "") + line.substr(6);
                any = true;
            }
        if (!any) return;
        std::lock_guard lock(mutex_);
        // Data that is not JSON becomes a discarded json value, but its text is still kept in
        // texts_.
        events_.push_back(json::parse(data, nullptr, false));
        texts_.push_back(data);
        times_.push_back(Clock::now());
    }

    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<json> events_;
    std::vector<std::string> texts_;
    std::vector<Clock::time_point> times_;
    std::thread thread_;
};

// What the hall's log says it published to the streams of all boards: the newest board version of each
// publish, and its bytes.
std::vector<std::pair<std::uint64_t, std::size_t>> Published(const fs::path& log) {
    // Each log line matching the pattern gives the version and the byte count it reports; other
    // lines are ignored, and the log's order is kept.
    std::vector<std::pair<std::uint64_t, std::size_t>> published;
    static const std::regex line(R"(Relay published changes up to version (\d+): (\d+) bytes to all)");
    std::istringstream lines(testsupport::ReadFile(log));
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_search(text, match, line)) published.emplace_back(std::stoull(match[1]), std::stoull(match[2]));
    }
    return published;
}

// Changes without a "version" count as 0, and an empty list gives 0.
std::uint64_t Newest(const json& changes) {
    std::uint64_t newest = 0;
    for (const auto& change : changes) newest = std::max<std::uint64_t>(newest, change.value("version", 0));
    return newest;
}

// Any failure or non-200 status gives "", so an empty answer means "not there yet" to Eventually.
std::string Get(int port, const std::string& target) {
    auto reply = testsupport::HttpClient("127.0.0.1", port).Get(target);
    return reply && reply->status == 200 ? reply->body : "";
}

TEST(Relay, RefusesAPublisherWithoutTheToken) {
#ifdef RUMO_SANITIZED
    GTEST_SKIP() << "a whole-system run for the plain build only";
#endif
    if (!RelaySoftwareInstalled()) GTEST_SKIP() << "nginx, nchan or redis-server is not installed";
    testsupport::ScratchFolder dir("relay-token");
    std::ofstream(dir.Path() / "token") << kToken << "\n";
    RedisServer redis(dir.Path() / ".", FreePort());
    RelayNode node(dir.Path(), "node", dir.Path() / "root", redis.Url());
    testsupport::HttpClient relay("127.0.0.1", node.Port());

    // noToken sends no header, wrongToken has one character too many, and notBearer lacks the
    // "Bearer " scheme.
    const std::map<std::string, std::string> noToken, wrongToken = {{"Authorization", "Bearer " + kToken + "x"}},
                                                      notBearer = {{"Authorization", kToken}},
                                                      rightToken = {{"Authorization", "Bearer " + kToken}};
    // Each refused header set is tried on both the publishing side and the files side.
    for (const auto* headers : {&noToken, &wrongToken, &notBearer}) {
        auto publish = relay.Request("POST", "/relay/publish/all", R"([{"name":"x","version":1}])", *headers);
        ASSERT_TRUE(publish);
        EXPECT_EQ(publish->status, 403);
        auto put = relay.Request("PUT", "/relay/files/games.pdn", "[Event \"forged\"]", *headers);
        ASSERT_TRUE(put);
        EXPECT_EQ(put->status, 403);
    }
    // The forged PUT must not have reached the root that nginx serves files from.
    EXPECT_FALSE(fs::exists(dir.Path() / "root" / "games.pdn"));
    EXPECT_EQ(relay.Get("/games.pdn")->status, 404);
    // Nothing was queued in the channel; with the token, publishing works (once nchan has reached Redis).
    std::optional<testsupport::HttpReply> channel;
    ASSERT_TRUE(Eventually([&] {
        // A GET with the token on the publishing endpoint asks nchan about the channel instead of
        // publishing to it.
        channel = relay.Request("GET", "/relay/publish/all", "", rightToken);
        return channel && channel->status != 503;
    }));
    EXPECT_EQ(channel->status, 404) << channel->body;  // no such channel: nothing was ever published to it
    EXPECT_EQ(relay.Request("GET", "/relay/publish/all", "", noToken)->status, 403);
    // Dividing by 100 accepts any 2xx status.
    ASSERT_EQ(relay.Request("POST", "/relay/publish/all", R"([{"name":"y","version":2}])", rightToken)->status / 100,
              2);
    ASSERT_EQ(relay.Request("PUT", "/relay/files/games.pdn", "[Event \"real\"]", rightToken)->status / 100, 2);
    EXPECT_EQ(relay.Get("/games.pdn")->body, "[Event \"real\"]");
    channel = relay.Request("GET", "/relay/publish/all", "", rightToken);
    ASSERT_TRUE(channel);
    // The "\s" keeps "1" from matching the start of a larger count.
    EXPECT_TRUE(std::regex_search(channel->body, std::regex("queued messages: 1\\s"))) << channel->body;
    // The files' side takes nothing but PUT, even with the token.
    EXPECT_EQ(relay.Request("DELETE", "/relay/files/games.pdn", "", rightToken)->status, 403);
    node.Stop();
    redis.Stop();
}

// On the internet the relay is reached over TLS: rumo-server pushes to a relay whose certificate it
// trusts, and sends nothing (not even the token) to one it does not.
TEST(Relay, PushesOverTlsOnlyToARelayWhoseCertificateItTrusts) {
#ifdef RUMO_SANITIZED
    GTEST_SKIP() << "a whole-system run for the plain build only";
#endif
    if (!RelaySoftwareInstalled()) GTEST_SKIP() << "nginx, nchan or redis-server is not installed";
    testsupport::ScratchFolder dir("relay-tls");
    std::ofstream(dir.Path() / "token") << kToken << "\n";
    // An empty CA file makes the server trust no certificate at all.
    std::ofstream(dir.Path() / "no-certificates.pem").flush();
    // A certificate of the test's own for localhost and 127.0.0.1, valid for a century.
    const std::string certificates = std::string(RUMO_SOURCE_DIR) + "/tests/system/relay-tls";
    const fs::path root = dir.Path() / "root";
    // An empty redis argument lets this node keep its channels itself.
    RelayNode node(dir.Path(), "node", root, "",
                   {"--tls-cert", certificates + "/cert.pem", "--tls-key", certificates + "/key.pem"});
    // The untrusted run comes first, so api/boards cannot be in the root yet when its absence is
    // checked.
    for (const bool trusted : {false, true}) {
        const fs::path log = dir.Path() / (trusted ? "trusted.log" : "untrusted.log");
        RumoServerProcess server;
        // OpenSSL's default certificates, as the system's store would hold the relay's issuer.
        server.launcher = {"env", "SSL_CERT_FILE=" + (trusted ? certificates + "/cert.pem"
                                                              : (dir.Path() / "no-certificates.pem").string())};
        ASSERT_TRUE(server.Start(0, {"--library", std::string(RUMO_BINARY_DIR) + "/library/librumo.so", "--http", "0",
                                     "--http-bind", "127.0.0.1", "--log", log.string(), "--relay",
                                     "https://localhost:" + std::to_string(node.Port()), "--relay-token",
                                     (dir.Path() / "token").string()}));
        if (trusted) {
            // The relay's root gets api/boards only once the server has pushed its files.
            EXPECT_TRUE(Eventually([&] { return fs::exists(root / "api" / "boards"); }, 30s))
                << testsupport::ReadFile(log);
            // Plain HTTP sent to the TLS port gets 400 from nginx.
            EXPECT_EQ(testsupport::HttpClient("127.0.0.1", node.Port()).Get("/api/boards")->status, 400)
                << "the relay speaks TLS only";
        } else {
            EXPECT_TRUE(Eventually(
                [&] { return testsupport::ReadFile(log).find("certificate verify failed") != std::string::npos; }, 30s))
                << testsupport::ReadFile(log);
            EXPECT_FALSE(fs::exists(root / "api" / "boards"));
        }
        // A clean exit in both runs shows that a refused relay does not bring the server down.
        EXPECT_EQ(server.Stop(), 0);
    }
    node.Stop();
}

// The versions of one board's changes among a stream of all boards' changes.
std::vector<std::uint64_t> VersionsOf(const std::vector<json>& all, const std::string& board) {
    std::vector<std::uint64_t> versions;
    for (const auto& changes : all)
        for (const auto& change : changes)
            if (change.value("name", "") == board) versions.push_back(change.value("version", 0));
    return versions;
}

std::vector<std::uint64_t> Versions(const std::vector<json>& events) {
    std::vector<std::uint64_t> versions;
    for (const auto& event : events) versions.push_back(event.value("version", 0));
    return versions;
}

TEST(Relay, EveryChangeGoesOutOnceAndTheRelayCatchesUpAfterAnOutage) {
#ifndef SORNRUMO
    GTEST_SKIP() << "sornrumo is not built (no Qt)";
#else
#ifdef RUMO_SANITIZED
    GTEST_SKIP() << "a whole-system run for the plain build only";
#endif
    if (!RelaySoftwareInstalled()) GTEST_SKIP() << "nginx, nchan or redis-server is not installed";
    // The folder is kept when the test fails, so the logs and the screenshot stay for inspection.
    testsupport::ScratchFolder scratch("relay", testsupport::ScratchFolder::WhenFailed::Keep);
    const fs::path dir = scratch.Path();
    std::ofstream(dir / "token") << kToken << "\n";
    fs::create_directories(dir / "redis");
    RedisServer redis(dir / "redis", FreePort());
    // Two nodes on one machine share the files the hall puts, and the channels through Redis.
    RelayNode nodeA(dir, "node-a", dir / "root", redis.Url()), nodeB(dir, "node-b", dir / "root", redis.Url());

    systemtest::SimProcess sim({"--bus", "3", "--pdn", std::string(RUMO_GAMES_DIR) + "/wk2003.pdn", "--games", "1,2,3",
                                "--speed", "8", "--hold", "--clock", "90"});
    ASSERT_TRUE(sim.Ready());
    // Each pairing names the simulator's port and a bus address from 1 to 3, all in round 1.
    std::ofstream(dir / "pairings.csv") << "board,table,white,black,event,round\n"
                                        << sim.Port() << ":1,1,Ann,Bob,Open,1\n"
                                        << sim.Port() << ":2,2,Cem,Dirk,Open,1\n"
                                        << sim.Port() << ":3,3,Eva,Fay,Open,1\n";
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--library", std::string(RUMO_BINARY_DIR) + "/library/librumo.so", "--db",
                                 (dir / "games.db").string(), "--pairings", (dir / "pairings.csv").string(), "--http",
                                 "0", "--http-bind", "127.0.0.1", "--log", (dir / "server.log").string(), "--relay",
                                 "http://127.0.0.1:" + std::to_string(nodeA.Port()), "--relay-token",
                                 (dir / "token").string()}));
    testsupport::ChildProcess hall(
        SornrumoCommand({"--headless", "--log-dir", (dir / "logs").string(), "--open", sim.Port() + ":serialbus:3",
                         "--connect", "--server", "127.0.0.1", "--port", std::to_string(server.Port())}),
        testsupport::ChildOptions::ErrorsIn(dir / "sornrumo.err"));
    ASSERT_TRUE(hall.Started());

    const int hallWeb = server.WebPort();
    auto boards = [&](int port) { return json::parse(Get(port, "/api/boards"), nullptr, false); };
    // Three boards at node B show that the whole path, from the bus through the hall and node A to
    // node B, works.
    ASSERT_TRUE(Eventually([&] { return boards(nodeB.Port()).size() == 3; }, 120s));
    // The hall's first board is the one the board spectators and the browser follow. Its name is
    // percent-encoded for use in URL paths.
    const std::string board = boards(hallWeb)[0]["name"];
    const std::string encoded = rumoserver::PercentEncoded(board);

    // Spectators on both nodes, of all boards and of one; and one on the hall's own view.
    Spectator allA(nodeA.Port(), "/events"), allB(nodeB.Port(), "/events");
    Spectator boardA(nodeA.Port(), "/events/board/" + encoded), boardB(nodeB.Port(), "/events/board/" + encoded);
    Spectator hallAll(hallWeb, "/events"), hallBoard(hallWeb, "/events/board/" + encoded);
    // Only the two streams of all boards at the relay are checked against the hall's log.
    std::vector<Spectator*> relayed = {&allA, &allB};

    // "/round/1.pdn" at the relay: 304 with its ETag until a move.
    {
        testsupport::HttpClient relay("127.0.0.1", nodeB.Port());
        // The round's PDN must exist at node B before its tag is taken.
        ASSERT_TRUE(Eventually([&] { return !Get(nodeB.Port(), "/round/1.pdn").empty(); }, 30s));
        auto first = relay.Get("/round/1.pdn");
        ASSERT_TRUE(first && first->status == 200);
        const std::string tag = first->Header("etag");
        ASSERT_FALSE(tag.empty());
        int unchanged = 0;
        std::optional<testsupport::HttpReply> changed;
        const auto until = Clock::now() + 60s;
        // Polls every 100 ms for up to a minute, counting 304 answers until the first answer that
        // differs.
        while (!changed && Clock::now() < until) {
            auto again = relay.Get("/round/1.pdn", {{"If-None-Match", tag}});
            ASSERT_TRUE(again);
            if (again->status == 304)
                ++unchanged;
            else
                changed = again;
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(changed) << "no move in a minute";
        EXPECT_GT(unchanged, 0);
        EXPECT_EQ(changed->status, 200);
        EXPECT_NE(changed->Header("etag"), tag);
        EXPECT_GT(changed->body.size(), first->body.size()) << "a move makes the round's PDN longer";
    }

    // Some moves later, every relayed spectator has had every change the hall published since it came,
    // once, in order, byte for byte; and the board's spectators every change of their board.
    std::this_thread::sleep_for(10s);
    const auto published = Published(dir / "server.log");
    // At least five publishes, each with a higher version than the one before, show that no change
    // went out twice.
    ASSERT_GE(published.size(), 5u);
    for (std::size_t i = 1; i < published.size(); ++i)
        ASSERT_LT(published[i - 1].first, published[i].first) << "a change published twice";
    const std::uint64_t last = published.back().first;
    // Each relayed spectator must have received the last logged version before the streams are
    // compared.
    ASSERT_TRUE(Eventually(
        [&] {
            return std::all_of(relayed.begin(), relayed.end(), [&](Spectator* s) {
                const auto events = s->Events();
                return !events.empty() && Newest(events.back()) >= last;
            });
        },
        10s));
    std::size_t publishedBytes = 0;
    for (Spectator* spectator : relayed) {
        const auto events = spectator->Events();
        const auto texts = spectator->Texts();
        ASSERT_GE(events.size(), 3u);
        // A spectator may have joined after the first publishes, so its first event is matched to
        // the publish with the same newest version. For example, if that is 17, the comparison
        // starts at version 17 and steps forward together.
        auto from = std::find_if(published.begin(), published.end(),
                                 [&](const auto& p) { return p.first == Newest(events.front()); });
        ASSERT_NE(from, published.end()) << texts.front();
        // Events that came after the log was read have no publish to compare with, and the loop
        // stops there.
        for (std::size_t i = 0; i < events.size() && from != published.end(); ++i, ++from) {
            ASSERT_EQ(Newest(events[i]), from->first) << "change " << i << " of " << events.size();
            EXPECT_EQ(texts[i].size(), from->second);
            // Bytes are summed for the first spectator only, for the printed report.
            if (spectator == relayed.front()) publishedBytes += from->second;
        }
    }
    // The two nodes' streams of all boards carry the very same events.
    {
        const auto a = allA.Texts(), b = allB.Texts();
        // Node B's first event is looked up in node A's list. From there the two are compared for
        // as long as both have events.
        const auto common = std::find(a.begin(), a.end(), b.front());
        ASSERT_NE(common, a.end());
        EXPECT_TRUE(
            std::equal(common, a.end(), b.begin(), b.begin() + std::min<std::ptrdiff_t>(a.end() - common, b.size())));
    }
    for (Spectator* follower : {&boardA, &boardB}) {
        const auto mine = Versions(follower->Events());
        ASSERT_FALSE(mine.empty());
        auto ofBoard = VersionsOf(allA.Events(), board);
        // The board's versions in A's stream of all boards are cut back to the board spectator's
        // first version, then the first n of each are compared.
        ofBoard.erase(ofBoard.begin(), std::find(ofBoard.begin(), ofBoard.end(), mine.front()));
        ASSERT_FALSE(ofBoard.empty()) << "the board's first change is not among all boards' changes";
        const std::size_t n = std::min(ofBoard.size(), mine.size());
        EXPECT_GE(n, 2u);
        EXPECT_EQ(std::vector(mine.begin(), mine.begin() + n), std::vector(ofBoard.begin(), ofBoard.begin() + n));
    }
    std::cout << "published to the relay: " << published.size() << " events of all boards, " << publishedBytes
              << " bytes seen by each spectator of all boards\n";
    EXPECT_EQ(Get(nodeA.Port(), "/games.pdn").empty(), false);
    EXPECT_TRUE(Eventually([&] { return Get(nodeB.Port(), "/games.pdn") == Get(hallWeb, "/games.pdn"); }, 10s));

    // A browser on node B's board page sees the moves come and the clocks run.
    if (HeadlessBrowser::Available()) {
        HeadlessBrowser browser;
        ASSERT_TRUE(browser.Open("http://127.0.0.1:" + std::to_string(nodeB.Port()) + "/board/" + encoded));
        auto moves = [&] { return browser.Evaluate("document.querySelectorAll('#moves span').length"); };
        auto clocks = [&] { return browser.Evaluate("document.getElementById('clocks').textContent"); };
        // Moves are counted as the spans under #moves; the page has loaded once that count is a
        // number above 0.
        ASSERT_TRUE(Eventually([&] { return moves().is_number() && moves().get<int>() > 0; }, 30s));
        const int movesShown = moves();
        const json clocksShown = clocks();
        EXPECT_TRUE(Eventually([&] { return moves().get<int>() > movesShown; }, 60s)) << "no move reached the page";
        EXPECT_TRUE(Eventually([&] { return clocks() != clocksShown; }, 10s)) << "the clocks stand still";
        // The picture goes into the scratch folder, which is kept on failure; its result is not
        // checked.
        browser.Screenshot(dir / "relay-board.png");
    }

    // Outage: node A, the one the hall publishes to, away for a minute and Redis restarted meanwhile. The hall's
    // own view goes on.
    nodeA.Stop();
    // The outage is timed from node A's stop.
    const auto outage = Clock::now();
    const auto hallEventsBefore = hallAll.Events().size();
    double slowestAnswer = 0;
    // Restarting Redis while node A is down empties the channels of both nodes.
    redis.Stop();
    std::this_thread::sleep_for(2s);
    redis.Start();
    // For 60 s the hall's own /api/boards is asked every 500 ms, and the slowest answer is kept;
    // it must stay under 2 s while pushes to node A fail.
    while (Clock::now() < outage + 60s) {
        const auto asked = Clock::now();
        EXPECT_FALSE(Get(hallWeb, "/api/boards").empty());
        slowestAnswer = std::max(slowestAnswer, std::chrono::duration<double>(Clock::now() - asked).count());
        std::this_thread::sleep_for(500ms);
    }
    nodeA.Start();
    // The hall's own stream must have carried at least 10 events during the outage.
    const auto hallEventsDuring = hallAll.Events().size() - hallEventsBefore;
    std::cout << "the hall's view during the outage: " << hallEventsDuring << " events, slowest answer "
              << slowestAnswer << " s\n";
    EXPECT_GE(hallEventsDuring, 10u) << "the hall's own stream paused";
    EXPECT_LT(slowestAnswer, 2.0);

    // Afterwards every game at the relay is whole and equal to the hall's, on both nodes.
    auto same = [&](const std::string& target) {
        const std::string hallAnswer = Get(hallWeb, target);
        return !hallAnswer.empty() && Get(nodeA.Port(), target) == hallAnswer &&
               Get(nodeB.Port(), target) == hallAnswer;
    };
    EXPECT_TRUE(Eventually([&] { return same("/games.pdn"); }, 30s));
    EXPECT_TRUE(Eventually([&] { return same("/round/1.pdn"); }, 30s));
    // For every board the hall lists, its PDN must match on both nodes, and its moves and position
    // in the JSON must match at node B.
    for (const auto& shown : boards(hallWeb)) {
        const std::string name = shown["name"];
        EXPECT_TRUE(Eventually([&] { return same("/board/" + rumoserver::PercentEncoded(name) + ".pdn"); }, 30s))
            << name;
        EXPECT_TRUE(Eventually(
            [&] {
                const json atHall =
                    json::parse(Get(hallWeb, "/api/board/" + rumoserver::PercentEncoded(name)), nullptr, false);
                const json atRelay =
                    json::parse(Get(nodeB.Port(), "/api/board/" + rumoserver::PercentEncoded(name)), nullptr, false);
                return atHall.is_object() && atRelay.is_object() && atHall["moves"] == atRelay["moves"] &&
                       atHall["position"] == atRelay["position"];
            },
            30s))
            << name;
    }
    // The hall's own stream of the board had its changes too.
    EXPECT_GE(hallBoard.Events().size(), 3u);
    // The streams of both nodes carry changes again.
    const auto eventsNow = allB.Events().size();
    EXPECT_TRUE(Eventually([&] { return allB.Events().size() > eventsNow + 2; }, 60s));
    const std::string log = testsupport::ReadFile(dir / "server.log");
    // The reconnection line is looked for after the first "lost (". When no loss was logged, the
    // search starts at npos and finds nothing, so the test fails too.
    EXPECT_NE(log.find("connected: sending the current state", log.find("lost (")), std::string::npos)
        << "the hall did not connect again";
    server.Stop();
    nodeA.Stop();
    nodeB.Stop();
    redis.Stop();
#endif
}

}  // namespace
