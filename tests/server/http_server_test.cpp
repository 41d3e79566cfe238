// The web server's layer on loopback: routes, limits and their answers, entity
// tags, and event streams whose slow readers hold up no one.
#include "server/web/http_server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <winsock2.h>
// After winsock2.h.
#include <psapi.h>
#else
#include <sys/socket.h>
#endif

#include "server/web/event_channel.h"
#include "server/web/event_loop.h"
#include "tests/support/eventually.h"
#include "tests/support/http_client.h"

namespace {

using namespace rumoserver;
using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using testsupport::Eventually;

// A server on loopback with a JSON route, a route taking bodies, and an event stream.
class LoopbackServer {
public:
    // Builds every route first, because the router is moved into the server, then starts on port 0
    // so the system picks a free port that Port() reports. started keeps whether Start succeeded;
    // the error text is dropped.
    explicit LoopbackServer(HttpLimits limits = {}) {
        HttpRouter router;
        // Reads `thing` on each request, so a test that changes it gets the new body and a new
        // entity tag.
        router.Add("GET", "/api/thing", [this](const HttpRequest&, HttpResponse& response) {
            response.Send(200, "application/json", thing);
        });
        // The limit of 512 KiB sits between the 300 KiB that the body test expects to be taken and
        // the 600 KiB it expects to be refused.
        router.Add("POST", "/upload",
                   [](const HttpRequest& request, HttpResponse& response) {
                       response.Send(200, "text/plain", std::to_string(request.body.size()));
                   },
                   {.maxBody = 512 * 1024});
        // A prefix route: `rest` is the decoded part after "/echo/". The answer joins it, the
        // query value q, the session cookie and the client address with '|', writing '-' for
        // anything absent. For example, "/echo/a%2Fb?q=x%20y" with cookie session=abc gives "a/b|x
        // y|abc|" followed by the address.
        router.Add("GET", "/echo/",
                   [](const HttpRequest& request, HttpResponse& response) {
                       response.Send(200, "text/plain",
                                     request.rest + "|" + request.QueryValue("q").value_or("-") + "|" +
                                         request.Cookie("session").value_or("-") + "|" + request.clientAddress);
                   },
                   {.prefix = true});
        // The same path as an exact route; the routing test expects it to win over the prefix
        // route.
        router.Add("GET", "/echo/exact",
                   [](const HttpRequest&, HttpResponse& response) { response.Send(200, "text/plain", "exact"); });
        // Giving the response the channel makes this answer an event stream instead of a single
        // body.
        router.Add("GET", "/events", [this](const HttpRequest&, HttpResponse& response) { response.events = channel; });
        // An answer as the query asks: ?status=503&retry=3&body=x
        router.Add("GET", "/answer", [](const HttpRequest& request, HttpResponse& response) {
            // The status comes from the query (200 when absent) and the body from ?body (empty
            // when absent). Retry-After is set only when ?retry is given, so any other Retry-After
            // the test sees comes from the server.
            response.Send(std::stoi(request.QueryValue("status").value_or("200")), "text/plain",
                          request.QueryValue("body").value_or(""));
            if (const auto retry = request.QueryValue("retry")) response.SetHeader("Retry-After", *retry);
        });
        // Answered later, from another thread.
        router.Add("GET", "/later", [this](const HttpRequest&, HttpResponse& response) {
            // The handler answers nothing now. The server hands over a callback that answers the
            // connection, and it is stored under the mutex because loop threads add to the list
            // while the test thread drains it.
            response.later = [this](std::function<void(HttpResponse)> answer) {
                std::lock_guard lock(laterMutex);
                laterAnswers.push_back(std::move(answer));
            };
        });
        server = std::make_unique<HttpServer>(loop, std::move(router), limits);
        std::string error;
        started = server->Start("127.0.0.1", 0, error);
        // Two loop threads run the server while the test thread acts as the client.
        loop.Start(2);
    }
    // Members are destroyed in reverse order of declaration, so the server goes before the loop it
    // was built on.
    ~LoopbackServer() {
        loop.Stop();
        laterAnswers.clear();  // their connections, before the loop goes
    }

    int Port() const { return server->Port(); }
    // A fresh connection asking for the JSON route. The tests call it after each abusive request
    // to show the server still answers others.
    bool Serving() {
        auto reply = testsupport::HttpClient("127.0.0.1", Port()).Get("/api/thing");
        return reply && reply->status == 200;
    }

    // Answers the /later requests waiting, from this thread.
    std::size_t AnswerLater(const std::string& body) {
        // The callbacks are swapped out under the lock and called after it is released. Each one
        // gets its own response carrying `body`, and the count tells how many requests were
        // waiting.
        std::vector<std::function<void(HttpResponse)>> answers;
        {
            std::lock_guard lock(laterMutex);
            answers.swap(laterAnswers);
        }
        for (auto& answer : answers) {
            HttpResponse response;
            response.Send(200, "text/plain", body);
            answer(std::move(response));
        }
        return answers.size();
    }

    std::string thing = R"({"a":1})";
    std::mutex laterMutex;
    std::vector<std::function<void(HttpResponse)>> laterAnswers;
    // Shared with the /events route; the tests publish to it directly, as the server's producer
    // would.
    std::shared_ptr<EventChannel> channel = std::make_shared<EventChannel>();
    EventLoop loop;
    std::unique_ptr<HttpServer> server;
    bool started = false;
};

// A raw connection: what the server answers to bytes that no browser would send.
class RawClient {
public:
    // A receive buffer has to be set on an open socket, so the socket is opened before it is
    // connected. A small buffer, such as 4096 bytes, makes the stuck reader's window fill quickly.
    // SO_RCVTIMEO takes milliseconds as a DWORD on Windows and a timeval on POSIX.
    explicit RawClient(int port, int receiveBuffer = 0) : socket_(io_) {
        if (receiveBuffer > 0) {
            socket_.open(tcp::v4());
            socket_.set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer));
        }
        socket_.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
#ifdef _WIN32
        const DWORD limit = 20000;  // milliseconds
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                     sizeof limit);
#else
        timeval limit{20, 0};
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
#endif
    }
    // The error_code overload reports a failed write as false instead of throwing.
    bool Send(const std::string& bytes) {
        boost::system::error_code error;
        boost::asio::write(socket_, boost::asio::buffer(bytes), error);
        return !error;
    }
    // Everything until the server closes (or 20 s pass).
    std::string ReadToEnd() {
        // Receive ends the loop on close, error or time-out alike, so a server that never closes
        // costs 20 s, not a hang.
        std::string all;
        while (Receive(all)) {}
        return all;
    }
    // Reads until `text` has come; false when the connection ends first.
    bool ReadUntil(const std::string& text, std::string& seen) {
        while (seen.find(text) == std::string::npos)
            if (!Receive(seen)) return false;
        return true;
    }
    // The next event of a stream ("data: ..." without its blank line); `buffer` keeps what follows it.
    bool ReadEvent(std::string& buffer, std::string& event) {
        if (!ReadUntil("\n\n", buffer)) return false;
        const auto end = buffer.find("\n\n");
        event = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        return true;
    }

private:
    // Plain recv: its time-out holds, where a blocking read of Asio would wait on.
    bool Receive(std::string& into) {
        char chunk[4096];
        const auto n = ::recv(socket_.native_handle(), chunk, sizeof chunk, 0);
        // recv gives 0 on an orderly close and -1 on an error or on the SO_RCVTIMEO time-out; both
        // end the read.
        if (n <= 0) return false;
        into.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // io_ is declared before socket_, so it is constructed first and is ready when socket_ is
    // built on it.
    boost::asio::io_context io_;
    tcp::socket socket_;
};

// Resident memory in KiB: the working set on Windows, the VmRSS line (already in kB) on Linux. It
// returns 0 when it cannot be read.
std::size_t ResidentKiB() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize / 1024;
#else
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
#endif
}

// One client with a session cookie on every request. The table expects decoded %2F in the rest,
// 405 for a known path with the wrong method but 404 for an unknown path, and 400 for a bad
// escape, an escaped NUL or a dot segment, even an escaped one.
TEST(HttpServer, RoutesByMethodAndPathWithPrefixesQueriesAndCookies) {
    LoopbackServer server;
    ASSERT_TRUE(server.started);
    testsupport::HttpClient client("127.0.0.1", server.Port());
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* body;  // null: not checked
    } cases[] = {
        {"GET", "/echo/a%2Fb?q=x%20y", 200, "a/b|x y|abc|127.0.0.1"},
        {"GET", "/echo/exact", 200, "exact"},  // the longest match wins
        {"GET", "/echo/", 404, nullptr},       // a prefix needs something after it
        {"POST", "/api/thing", 405, nullptr},
        {"GET", "/nowhere", 404, nullptr},
        {"GET", "/echo/%zz", 400, nullptr},
        {"GET", "/echo/%00", 400, nullptr},
        {"GET", "/echo/../api/thing", 400, nullptr},
        {"GET", "/echo/a%2F..%2F..%2Fetc", 400, nullptr},
    };
    for (const auto& c : cases) {
        // Every request carries the same cookie header, so the echo route can show that only the
        // session value is picked out of it.
        auto reply = client.Request(c.method, c.target, "", {{"Cookie", "theme=dark; session=abc"}});
        ASSERT_TRUE(reply) << c.target;
        EXPECT_EQ(reply->status, c.status) << c.method << " " << c.target;
        if (c.body) {
            EXPECT_EQ(reply->body, c.body) << c.target;
        }
    }
}

TEST(HttpServer, BodiesAreTakenUpToTheLimitOfTheirRoute) {
    LoopbackServer server;
    testsupport::HttpClient client("127.0.0.1", server.Port());
    // The test expects the body to arrive whole, so the answer is its byte count, 307200.
    const std::string csv(300 * 1024, 'x');  // a round's pairings
    auto taken = client.Request("POST", "/upload", csv);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 200);
    EXPECT_EQ(taken->body, std::to_string(csv.size()));
    auto refused = client.Request("POST", "/upload", std::string(600 * 1024, 'x'));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    // A refused body must not take the server down for the next request.
    EXPECT_TRUE(server.Serving());
}

// The tag of the first reply has to come back unchanged for the same body. An If-None-Match list
// containing it gets 304 with no body, while a list without it gets the full 200.
TEST(HttpServer, AMatchingEntityTagGetsANotModified) {
    LoopbackServer server;
    testsupport::HttpClient client("127.0.0.1", server.Port());
    auto first = client.Get("/api/thing");
    ASSERT_TRUE(first);
    const std::string tag = first->Header("etag");
    ASSERT_FALSE(tag.empty());
    EXPECT_EQ(client.Get("/api/thing")->Header("etag"), tag);  // the same body, the same tag

    auto again = client.Get("/api/thing", {{"If-None-Match", "\"other\", " + tag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.empty());
    EXPECT_EQ(client.Get("/api/thing", {{"If-None-Match", "\"other\""}})->status, 200);

    // Changing the body changes the tag, so the old tag gets 200 and the new body.
    server.thing = R"({"a":2})";  // changed: the old tag no longer matches
    auto changed = client.Get("/api/thing", {{"If-None-Match", tag}});
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body, server.thing);
    EXPECT_NE(changed->Header("etag"), tag);
}

// With requestTime at 1 s, the unfinished header of the slowloris case is expected to get 408 well
// inside the 10 s bound. Each case uses a new connection and expects an answer, or none, followed
// by a close.
TEST(HttpServer, BadRequestsAreAnsweredAndClosedAndTheServerGoesOn) {
    HttpLimits limits;
    limits.requestTime = 1s;
    LoopbackServer server(limits);
    struct Case {
        const char* what;
        std::string bytes;
        const char* status;  // the answer's status line begins so; "" for none (closed)
    } cases[] = {
        {"huge header", "GET /api/thing HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431"},
        {"huge body", "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\n\r\nabc", "HTTP/1.1 413"},
        {"slowloris", "GET /api/thing HTTP/1.1\r\nHost: x\r\nX-Slow: ", "HTTP/1.1 408"},
        {"not HTTP", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", "HTTP/1.1 400"},
        {"bad path", "GET ../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
        {"bad escape", "GET /api/%G1 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
        {"silent", "", ""},
    };
    for (const auto& c : cases) {
        RawClient raw(server.Port());
        ASSERT_TRUE(raw.Send(c.bytes)) << c.what;
        const auto begun = std::chrono::steady_clock::now();
        // Each case expects the server to close the connection itself. Otherwise only the 20 s
        // receive time-out would end the read, and the 10 s check below would fail.
        const std::string answer = raw.ReadToEnd();  // returns when the server closes
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s) << c.what << ": not closed";
        // For the silent case the status is empty and the comparison holds for any answer, so
        // there only the time bound and Serving are checked.
        EXPECT_EQ(answer.substr(0, std::string(c.status).size()), c.status) << c.what << ": " << answer.substr(0, 80);
        EXPECT_TRUE(server.Serving()) << c.what;
    }
}

TEST(HttpServer, TheStreamPastTheLimitOfAnAddressGetsABusyAnswerAndTheOthersKeepTheirs) {
    LoopbackServer server;  // the default limits
    // A change and a state. Each new stream is expected to get the state first, which is why every
    // one of them waits for "data: state".
    server.channel->Publish(std::make_shared<const std::string>("data: 0\n\n"),
                            std::make_shared<const std::string>("data: state\n\n"));
    std::vector<std::unique_ptr<RawClient>> streams;
    // Fifty streams from one address under the default limits, each confirmed live before the next
    // opens.
    for (int i = 0; i < 50; ++i) {
        streams.push_back(std::make_unique<RawClient>(server.Port()));
        ASSERT_TRUE(streams.back()->Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n"));
        std::string seen;
        ASSERT_TRUE(streams.back()->ReadUntil("data: state\n\n", seen)) << i;
        EXPECT_EQ(seen.rfind("HTTP/1.1 200", 0), 0u);
    }
    EXPECT_EQ(server.server->OpenStreams(), 50u);

    // The fifty-first is expected to get 503 with a Retry-After, while plain requests from the
    // same address are still served.
    RawClient refused(server.Port());
    refused.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string answer = refused.ReadToEnd();
    EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
    EXPECT_NE(answer.find("Retry-After: "), std::string::npos) << answer;
    EXPECT_TRUE(server.Serving());  // other requests of that address are served

    // A null state publishes only a change, so the stored state stays and every open stream
    // receives "data: 1".
    server.channel->Publish(std::make_shared<const std::string>("data: 1\n\n"), nullptr);
    for (auto& stream : streams) {
        std::string seen;
        EXPECT_TRUE(stream->ReadUntil("data: 1\n\n", seen));
    }
    // A stream that ends makes room for another.
    streams.pop_back();
    // Closing happens on the loop threads, so the count is polled until it drops.
    ASSERT_TRUE(Eventually([&] { return server.server->OpenStreams() == 49; }));
    RawClient next(server.Port());
    next.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string seen;
    EXPECT_TRUE(next.ReadUntil("data: state\n\n", seen));
}

// Three idle connections that send nothing, then a fourth. It is refused when three is the limit
// per address or in all. When the loopback address is the trustedProxy, its connections count only
// against the total of 1000, so the fourth is served.
TEST(HttpServer, ConnectionsPastTheLimitOfAnAddressOrInAllGetABusyAnswer) {
    struct Case {
        const char* what;
        std::size_t perAddress, all;
        std::string trustedProxy;
        bool refused;  // the connection after three
    } cases[] = {
        {"three of one address", 3, 1000, "", true},
        {"three in all", 1000, 3, "", true},
        {"a trusted proxy's count only in all", 3, 1000, "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        HttpLimits limits;
        limits.connectionsPerAddress = c.perAddress;
        limits.connections = c.all;
        limits.trustedProxy = c.trustedProxy;
        LoopbackServer server(limits);
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<RawClient>(server.Port()));
        // Accepts are asynchronous, so the count is polled until all three are held.
        ASSERT_TRUE(Eventually([&] { return server.server->OpenConnections() == 3; })) << c.what;
        RawClient next(server.Port());
        next.Send("GET /api/thing HTTP/1.1\r\nHost: x\r\n\r\n");
        std::string answer;
        if (c.refused) {
            answer = next.ReadToEnd();
            EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << c.what << ": " << answer;
            // With no Retry-After from a handler, a busy answer carries 10.
            EXPECT_NE(answer.find("Retry-After: 10"), std::string::npos) << c.what << ": " << answer;
            // One that goes makes room.
            idle.pop_back();
            ASSERT_TRUE(Eventually([&] { return server.server->OpenConnections() == 2; })) << c.what;
            EXPECT_TRUE(server.Serving()) << c.what;
        } else {
            EXPECT_TRUE(next.ReadUntil("{\"a\":1}", answer)) << c.what << ": " << answer;
            EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << c.what << ": " << answer;
        }
    }
}

// The echo body is "a|-|-|" followed by the client address, as the request has no q and no cookie.
// Only when the peer is the trustedProxy is the last entry of X-Forwarded-For used; a last entry
// that is not an address, or an empty header, leaves the peer's own address.
TEST(HttpServer, OnlyATrustedProxyNamesTheClientInXForwardedFor) {
    struct Case {
        const char* what;
        std::string trustedProxy;
        std::string forwardedFor;
        const char* client;
    } cases[] = {
        {"no proxy trusted", "", "203.0.113.9", "127.0.0.1"},
        {"another proxy trusted", "10.0.0.1", "203.0.113.9", "127.0.0.1"},
        {"the trusted proxy", "127.0.0.1", "203.0.113.9", "203.0.113.9"},
        {"the proxy's own entry is the last", "127.0.0.1", "198.51.100.1, 203.0.113.9", "203.0.113.9"},
        {"IPv6", "127.0.0.1", "2001:db8::1", "2001:db8::1"},
        {"not an address", "127.0.0.1", "203.0.113.9, evil", "127.0.0.1"},
        {"empty", "127.0.0.1", "", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        HttpLimits limits;
        limits.trustedProxy = c.trustedProxy;
        LoopbackServer server(limits);
        auto reply =
            testsupport::HttpClient("127.0.0.1", server.Port()).Get("/echo/a", {{"X-Forwarded-For", c.forwardedFor}});
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->body, std::string("a|-|-|") + c.client) << c.what;
    }
}

// Chunked is taken in any letter case; any other coding, alone or in a list, and chunked combined
// with another coding all get 501. Connection: close makes the server close after its answer, so
// ReadToEnd returns.
TEST(HttpServer, ABodyInATransferCodingOtherThanChunkedIsRefused) {
    LoopbackServer server;
    const std::string body = "5\r\nhello\r\n0\r\n\r\n";
    struct Case {
        const char* coding;
        const char* status;
    } cases[] = {
        {"Transfer-Encoding: chunked\r\n", "HTTP/1.1 200"},
        {"Transfer-Encoding: Chunked\r\n", "HTTP/1.1 200"},
        {"Transfer-Encoding: chunked, identity\r\n", "HTTP/1.1 501"},
        {"Transfer-Encoding: gzip\r\n", "HTTP/1.1 501"},
        {"Transfer-Encoding: gzip, chunked\r\n", "HTTP/1.1 501"},
        {"Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 501"},
    };
    for (const auto& c : cases) {
        RawClient raw(server.Port());
        // The body, were it taken for no body, would be read as a second request.
        raw.Send(std::string("POST /upload HTTP/1.1\r\nHost: x\r\nConnection: close\r\n") + c.coding + "\r\n" + body);
        const std::string answer = raw.ReadToEnd();
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.coding << answer;
        // A second status line would mean the body was read as another request.
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << c.coding << ": one answer only\n" << answer;
        if (std::string(c.status) == "HTTP/1.1 200") {
            // The upload route answers with the body size, so "5" right after the head shows the
            // chunked body was decoded to five bytes.
            EXPECT_NE(answer.find("\r\n\r\n5"), std::string::npos) << "five bytes taken: " << answer;
        }
    }
    EXPECT_TRUE(server.Serving());
}

// A handler's own Retry-After is kept. A 503 or 500 without one gets 10, and a 404 gets none.
TEST(HttpServer, AHandlersRetryAfterStandsAndAnEmptyAnswerHasAnEntityTag) {
    LoopbackServer server;
    testsupport::HttpClient client("127.0.0.1", server.Port());
    struct Case {
        const char* target;
        int status;
        const char* retryAfter;  // "" for none
    } cases[] = {
        {"/answer?status=503&retry=3", 503, "3"}, {"/answer?status=429&retry=42", 429, "42"},
        {"/answer?status=503", 503, "10"},        {"/answer?status=500", 500, "10"},
        {"/answer?status=404", 404, ""},
    };
    for (const auto& c : cases) {
        auto reply = client.Get(c.target);
        ASSERT_TRUE(reply) << c.target;
        EXPECT_EQ(reply->status, c.status) << c.target;
        EXPECT_EQ(reply->Header("retry-after"), c.retryAfter) << c.target;
    }
    // Even an empty 200 body gets an entity tag. A matching If-None-Match gets 304, and once the
    // body is "x" the same tag no longer matches.
    auto empty = client.Get("/answer?status=200");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->body.empty());
    const std::string tag = empty->Header("etag");
    ASSERT_FALSE(tag.empty()) << "an empty answer has a tag";
    EXPECT_EQ(client.Get("/answer?status=200", {{"If-None-Match", tag}})->status, 304);
    EXPECT_EQ(client.Get("/answer?status=200&body=x", {{"If-None-Match", tag}})->status, 200);
}

// Two requests park their callbacks. Serving shows the loop threads are not waiting on them. The
// test thread then answers both, and the first connection is reused afterwards for a normal
// request.
TEST(HttpServer, AnAnswerGivenLaterFromAnotherThreadReachesItsConnection) {
    LoopbackServer server;
    RawClient first(server.Port()), second(server.Port());
    first.Send("GET /later HTTP/1.1\r\nHost: x\r\n\r\n");
    second.Send("GET /later HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(server.laterMutex);
        return server.laterAnswers.size() == 2;
    }));
    EXPECT_TRUE(server.Serving()) << "no loop thread waits for them";
    EXPECT_EQ(server.AnswerLater("done"), 2u);
    for (RawClient* raw : {&first, &second}) {
        std::string seen;
        EXPECT_TRUE(raw->ReadUntil("done", seen)) << seen;
        EXPECT_EQ(seen.rfind("HTTP/1.1 200", 0), 0u) << seen;
    }
    // The connection goes on after it.
    first.Send("GET /api/thing HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string seen;
    EXPECT_TRUE(first.ReadUntil("{\"a\":1}", seen)) << seen;
}

// With streamWriteTime at 3 s, the stuck reader reads only the head through a 4 KiB receive
// buffer, while a second reader on its own thread follows 400 events of 64 KiB each.
TEST(HttpServer, AReaderThatStopsReadingHoldsUpNoOneAndItsMemoryStaysBounded) {
    HttpLimits limits;
    limits.streamWriteTime = 3s;
    LoopbackServer server(limits);
    const std::string payload(64 * 1024, 'x');
    auto event = [&](int n) {
        return std::make_shared<const std::string>("data: " + std::to_string(n) + " " + payload + "\n\n");
    };
    server.channel->Publish(event(0), event(0));

    RawClient stuck(server.Port(), 4096);  // reads the head, then nothing more
    stuck.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string head;
    ASSERT_TRUE(stuck.ReadUntil("\r\n\r\n", head));

    // A reader that keeps up, on a thread of its own.
    std::atomic<int> lastSeen{0};
    std::thread follower([&] {
        RawClient reader(server.Port());
        reader.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
        std::string buffer, text;
        ASSERT_TRUE(reader.ReadUntil("\r\n\r\n", buffer));
        buffer.erase(0, buffer.find("\r\n\r\n") + 4);
        // It may be sent the state instead of changes it missed: it only goes forward.
        while (lastSeen < 400 && lastSeen != -1 && reader.ReadEvent(buffer, text)) {
            const int n = std::atoi(text.c_str() + 6);
            // Numbers never go back: a reader that is behind may be sent the state, which is the
            // newest event.
            EXPECT_GE(n, lastSeen.load());
            lastSeen = n;
        }
    });
    [[maybe_unused]] const std::size_t before = ResidentKiB();
    for (int n = 1; n <= 400; ++n) {  // 25 MiB of events
        server.channel->Publish(event(n), event(n));
        // The follower is at most a few events behind what is published.
        if (n % 50 == 0) {
            // Every 50 events, the follower must be within one event of the publisher within 5 s.
            EXPECT_TRUE(Eventually([&] { return lastSeen >= n - 1; }, 5s)) << n;
        }
    }
    EXPECT_TRUE(Eventually([&] { return lastSeen == 400; }, 10s));
    lastSeen = -1;
    follower.join();
    // What the channel keeps does not grow with what the stuck reader missed.
    EXPECT_LE(server.channel->KeptBytes(), 40 * (payload.size() + 16));
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in quarantine, so there the resident size says nothing.
    EXPECT_LT(ResidentKiB(), before + 16 * 1024);
#endif
#ifdef _WIN32
    // The stream's time-out closes its socket, which on Windows aborts the held-up write. Wine 8 leaves
    // an overlapped send pending after closesocket (it completes only on CancelIoEx), so the session
    // never ends there; everything above holds under wine.
    GTEST_SKIP() << "wine 8 does not abort an overlapped send that is pending when its socket is closed";
#endif
    // The stuck reader is let go after the write time; its page would reconnect. Its write is held
    // up only once the socket's buffers are full, so the changes go on meanwhile.
    int n = 400;
    // Publishing goes on every 100 ms so the changes keep coming while the stuck stream's write
    // times out. The test expects no stream to be left open within 20 s.
    EXPECT_TRUE(Eventually(
        [&] {
            ++n;
            server.channel->Publish(event(n), event(n));
            return server.server->OpenStreams() == 0;
        },
        20s, 100ms))
        << server.server->OpenStreams();
}

// RunCatching runs the context and reports each handler that throws, a standard exception with its
// message and a thrown int alike, then goes on with the rest. That gives two reports and two runs.
TEST(EventLoop, AHandlerThatThrowsIsReportedAndTheOthersRunOn) {
    boost::asio::io_context io;
    std::vector<std::string> reports;
    int ran = 0;
    boost::asio::post(io, [] { throw std::runtime_error("bad byte"); });
    boost::asio::post(io, [&] { ++ran; });
    boost::asio::post(io, [] { throw 7; });
    boost::asio::post(io, [&] { ++ran; });
    RunCatching(io, [&](const std::string& report) { reports.push_back(report); });
    EXPECT_EQ(ran, 2);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("bad byte"), std::string::npos) << reports[0];
}

// Trace: an empty channel returns null and keeps the wake callback, so the first Publish wakes it
// once. A cursor at 0 gets the state s1. Five more changes with 3 as the channel's size push c2
// out, so the slow cursor gets the newest state s6 and is then caught up. The keep-alive c7 has no
// state, so a new cursor still starts from s6.
TEST(EventChannel, AStreamFallenTooFarBehindIsSentTheStateThenFollowsAgain) {
    EventChannel channel(3);
    auto bytes = [](std::string text) { return std::make_shared<const std::string>(std::move(text)); };
    std::uint64_t fresh = 0, slow = 0;
    int woken = 0;
    EXPECT_EQ(channel.Next(fresh, [&] { ++woken; }), nullptr);  // nothing yet: woken at the first change
    channel.Publish(bytes("c1"), bytes("s1"));
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(*channel.Next(fresh, [] {}), "s1");
    EXPECT_EQ(*channel.Next(slow, [] {}), "s1");
    for (int i = 2; i <= 6; ++i) channel.Publish(bytes("c" + std::to_string(i)), bytes("s" + std::to_string(i)));
    EXPECT_EQ(*channel.Next(slow, [] {}), "s6");  // c2 is gone: the state instead
    EXPECT_EQ(channel.Next(slow, [] {}), nullptr);
    channel.Publish(bytes("c7"), nullptr);  // a keep-alive: the state stays
    EXPECT_EQ(*channel.Next(slow, [] {}), "c7");
    std::uint64_t late = 0;
    EXPECT_EQ(*channel.Next(late, [] {}), "s6");
    EXPECT_EQ(channel.Next(late, [] {}), nullptr);

    // Each line of the text gets its own "data: " prefix, followed by the id and a ':' comment
    // line with the note.
    EXPECT_EQ(EventChannel::Frame("[1,\n2]", 7, "at 5"), "data: [1,\ndata: 2]\nid: 7\n: at 5\n\n");
}

}  // namespace
