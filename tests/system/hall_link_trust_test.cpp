// The hall port against hostile clients on loopback: the hall key, the boards' owners, who may
// connect, and the limits that keep one client from shutting out the others.
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "componentclasses/encryption.h"
#include "componentclasses/hall_key.h"
#include "platform/udp_client.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/http_client.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"
#include "tests/system/rumo_server_process.h"
#include "tests/system/wire_client.h"

namespace {

using systemtest::Move;
using systemtest::StartCodes;
using systemtest::WireClient;
using testsupport::Eventually;
using testsupport::ReadFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A TCP connection from a given loopback address, held open and silent.
class RawConnection {
public:
    RawConnection(const char* from, int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        connected_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                     ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(RawConnection&& other) noexcept : fd_(other.fd_), connected_(other.connected_) { other.fd_ = -1; }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool Connected() const { return connected_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class HallLinkTrust : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // A new key from the server's own --new-hall-key, and its file.
    std::string NewKey(const std::string& name) {
        testsupport::ChildProcess maker({RumoServerProcess::BinaryPath(), "--new-hall-key", Path(name)});
        const auto status = maker.Wait(30s);
        EXPECT_TRUE(status && testsupport::ExitCode(*status) == 0);
        std::string error;
        const auto key = hallkey::ReadKeyFile(Path(name), error);
        EXPECT_TRUE(key) << error;
        return key.value_or(std::string());
    }

    std::string Tree() const { return ReadFile(dir / "tree.txt"); }
    std::string Log() const { return ReadFile(dir / "server.log"); }
    // The server's tree holds the statement's text.
    bool Holds(const std::string& text) const { return Tree().find(text) != std::string::npos; }

    testsupport::ScratchFolder dir{"hall-link-trust"};
};

TEST_F(HallLinkTrust, NewHallKeyIsForItsOwnerOnlyAndNeverOverwritesAKey) {
    const std::string key = NewKey("hall.key");
    ASSERT_EQ(key.size(), hallkey::kKeyBytes);
    EXPECT_EQ(fs::status(dir / "hall.key").permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    EXPECT_NE(NewKey("other.key"), key);
    testsupport::ChildProcess again({RumoServerProcess::BinaryPath(), "--new-hall-key", Path("hall.key")});
    const auto status = again.Wait(30s);
    ASSERT_TRUE(status);
    EXPECT_NE(testsupport::ExitCode(*status), 0);
    std::string error;
    EXPECT_EQ(hallkey::ReadKeyFile(Path("hall.key"), error), key);
}

// Only a client that proves the key gets its statements in; the others are closed at login.
TEST_F(HallLinkTrust, WithAKeyOnlyAClientThatHoldsItWrites) {
    const std::string key = NewKey("hall.key");
    const std::string otherKey = NewKey("other.key");
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--hall-key", Path("hall.key"), "--tree-out", Path("tree.txt")}));
    struct Case {
        const char* name;
        std::optional<std::string> key;  // none: the built-in key and login only
        bool writes;
    };
    const std::vector<Case> cases = {
        {"built-in key and login", std::nullopt, false},
        {"another hall key", otherKey, false},
        {"the hall key", key, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        WireClient client(c.key);
        ASSERT_TRUE(client.Connect(server.Port()));
        EXPECT_EQ(client.LogIn(), c.writes);
        const std::string board = "QVR_" + std::to_string(i);
        client.Send("320 OBJECTUPDATE MERK.[boards]." + board);
        client.Send("320 OBJECTUPDATE " + board + ".whiteplayer=Forged");
        if (c.writes) {
            EXPECT_TRUE(Eventually([&] { return Holds(board + ".whiteplayer=Forged"); })) << Tree();
            continue;
        }
        EXPECT_EQ(client.Read(), "<closed>");
        // A client with the key writes after it: its line is there, so the refused one had its turn.
        WireClient marker(key);
        ASSERT_TRUE(marker.Connect(server.Port()));
        ASSERT_TRUE(marker.LogIn());
        marker.Send("320 OBJECTUPDATE Marker" + std::to_string(i) + ".seen=1");
        ASSERT_TRUE(Eventually([&] { return Holds("Marker" + std::to_string(i) + ".seen=1"); })) << Tree();
        EXPECT_FALSE(Holds(board)) << Tree();
    }
}

// With a key the open side of the link takes the proof and nothing else: who has proven nothing holds no
// connection open by talking, nor makes replies pile up.
TEST_F(HallLinkTrust, WithAKeyALineInTheOpenOtherThanTheProofEndsTheConnection) {
    NewKey("hall.key");
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--hall-key", Path("hall.key")}));
    WireClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_EQ(client.Read().substr(0, 3), "161");
    client.Write("320 OBJECTUPDATE Early.x=1\r\n");
    EXPECT_EQ(client.Read(), "390 LOGIN REFUSED");
    EXPECT_EQ(client.Read(), "<closed>");
}

TEST_F(HallLinkTrust, WithAKeyALineThatDoesNotOpenClosesItsConnection) {
    const std::string key = NewKey("hall.key");
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--hall-key", Path("hall.key"), "--tree-out", Path("tree.txt")}));
    struct Case {
        const char* name;
        std::function<std::string(const std::string& sealed)> spoil;  // the sealed line as it goes out
    };
    const std::vector<Case> cases = {
        {"one character changed",
         [](std::string sealed) {
             sealed[sealed.size() / 2] = sealed[sealed.size() / 2] == 'A' ? 'B' : 'A';
             return sealed;
         }},
        {"in the open", [](const std::string&) { return std::string("320 OBJECTUPDATE Bad.x=1"); }},
        {"cut short", [](const std::string& sealed) { return sealed.substr(0, 10); }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string good = "Good" + std::to_string(i) + ".x=1";
        WireClient client(key);
        ASSERT_TRUE(client.Connect(server.Port()));
        ASSERT_TRUE(client.LogIn());
        client.Send("320 OBJECTUPDATE " + good);
        ASSERT_TRUE(Eventually([&] { return Holds(good); })) << Tree();
        // Sealed by a second client of the same key: the right seal, the wrong place in the stream.
        hallkey::LineSeal other(hallkey::LineSeal::Side::Client, key, std::string(32, 'a'), std::string(32, 'b'));
        client.Write(cases[i].spoil(other.Seal("320 OBJECTUPDATE Bad.y=2")) + "\n");
        client.Send("320 OBJECTUPDATE After" + std::to_string(i) + ".z=3");
        EXPECT_EQ(client.Read(), "<closed>");
        EXPECT_FALSE(Holds("Bad.")) << Tree();
        EXPECT_FALSE(Holds("After" + std::to_string(i))) << Tree();
    }
}

// What crosses the hall network with a key: neither the moves nor the names nor the protocol's words.
TEST_F(HallLinkTrust, WithAKeyTheWireShowsNoMoveOrName) {
    const std::string key = NewKey("hall.key");
    std::ofstream(dir / "pairings.csv") << "board,table,white,black\nQVR_1,7,Vermeulen,Smit\n";
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(
        0, {"--hall-key", Path("hall.key"), "--tree-out", Path("tree.txt"), "--pairings", Path("pairings.csv")}));
    WireClient client(key);
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.LogIn());
    const std::string moves = StartCodes() + Move(32, 28, 'P') + Move(19, 23, 'B');
    client.Send("320 OBJECTUPDATE MERK.[boards].QVR_1");
    EXPECT_EQ(client.Read(), "321 OBJECTUPDATE QVR_1.table=7");
    EXPECT_EQ(client.Read(), "321 OBJECTUPDATE QVR_1.whiteplayer=Vermeulen");
    client.Send("320 OBJECTUPDATE QVR_1.sequence=@0:" + moves);
    ASSERT_TRUE(Eventually([&] { return Holds(moves); })) << Tree();
    const std::string wire = client.Wrote() + client.ReadSoFar();
    for (const std::string& plain : {Move(32, 28, 'P') + Move(19, 23, 'B'), std::string("Vermeulen"),
                                     std::string("OBJECTUPDATE"), std::string("QVR_1"), std::string("MERK")})
        EXPECT_EQ(wire.find(plain), std::string::npos) << plain;
}

// With a key or without, a board is written by the connection that announced it, until that one is gone.
class BoardOwners : public HallLinkTrust, public ::testing::WithParamInterface<bool> {};

TEST_P(BoardOwners, ASecondConnectionChangesNothingOfABoardAnotherOwns) {
    std::vector<std::string> args = {"--tree-out", Path("tree.txt"), "--log", Path("server.log")};
    std::optional<std::string> key;
    if (GetParam()) {
        key = NewKey("hall.key");
        args.insert(args.end(), {"--hall-key", Path("hall.key")});
    }
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, args));
    auto connect = [&] {
        auto client = std::make_unique<WireClient>(key);
        EXPECT_TRUE(client->Connect(server.Port()));
        EXPECT_TRUE(client->LogIn());
        return client;
    };
    auto owner = connect();
    owner->Send("320 OBJECTUPDATE MERK.[boards].QVR_1");
    owner->Send("320 OBJECTUPDATE QVR_1.whiteplayer=Real");
    ASSERT_TRUE(Eventually([&] { return Holds("QVR_1.whiteplayer=Real"); })) << Tree();

    auto intruder = connect();
    // Also spelt as the tree reads it: with blanks it skips, a second statement after ";" and a line end,
    // a member of a member, a name that a NUL ends.
    for (const std::string& statement : std::vector<std::string>{
             "QVR_1.whiteplayer=Forged", "QVR_1.sequence=@0:xx", "delete QVR_1", "delete QVR_1.whiteplayer",
             "MERK.[boards].QVR_1", "delete MERK", " QVR_1.whiteplayer=Forged", "delete  QVR_1.whiteplayer",
             "Own.x=1;\rQVR_1.whiteplayer=Forged", "Own.x=1;\nQVR_1.whiteplayer=Forged",
             "Own.x=1;\r\ndelete QVR_1.whiteplayer", "Own.[c].Own2.[d].QVR_1.whiteplayer=Forged",
             std::string("Own.[c].QVR_1\0x", 15)})
        intruder->Send("320 OBJECTUPDATE " + statement);
    intruder->Send("320 OBJECTUPDATE MERK.[boards].QVR_2");
    intruder->Send("320 OBJECTUPDATE QVR_2.whiteplayer=Own");
    ASSERT_TRUE(Eventually([&] { return Holds("QVR_2.whiteplayer=Own"); })) << Tree();
    EXPECT_TRUE(Holds("QVR_1.whiteplayer=Real")) << Tree();
    EXPECT_FALSE(Holds("Forged")) << Tree();
    EXPECT_FALSE(Holds("Own.[c].QVR_1")) << Tree();
    EXPECT_FALSE(Holds("QVR_1.sequence")) << Tree();
    EXPECT_NE(Log().find("Refused from"), std::string::npos) << Log();

    // Once the owner's connection is gone, the board is free.
    owner.reset();
    ASSERT_TRUE(Eventually([&] { return Log().find("disconnected") != std::string::npos; })) << Log();
    intruder->Send("320 OBJECTUPDATE QVR_1.whiteplayer=Taken");
    EXPECT_TRUE(Eventually([&] { return Holds("QVR_1.whiteplayer=Taken"); })) << Tree();
}

INSTANTIATE_TEST_SUITE_P(KeyOrNot, BoardOwners, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& keyed) {
    return keyed.param ? "WithAKey" : "WithoutAKey";
});

TEST_F(HallLinkTrust, OnlyTheAllowedNetworksConnectOrAreAnswered) {
    struct Case {
        const char* allow;
        bool in;  // a client from 127.0.0.1
    };
    for (const Case& c :
         {Case{"127.0.0.2/32", false}, Case{"10.0.0.0/8", false}, Case{"127.0.0.0/8", true}, Case{"127.0.0.1", true}}) {
        SCOPED_TRACE(c.allow);
        RumoServerProcess server;
        ASSERT_TRUE(server.Start(0, {"--hall-allow", c.allow}));
        WireClient client;
        ASSERT_TRUE(client.Connect(server.Port()));
        EXPECT_EQ(client.Read().substr(0, 3), c.in ? "161" : "<cl");
        platform::UdpClient udp;
        std::string answer;
        ASSERT_TRUE(udp.SendTo("127.0.0.1", server.Port(), "700 LOST"));
        EXPECT_EQ(udp.Receive(answer, c.in ? 10000 : 500) == platform::UdpClient::Received::Datagram, c.in);
    }
}

TEST_F(HallLinkTrust, ManyIdleConnectionsUnderATightDescriptorLimitShutOutNobody) {
    // This side needs more descriptors than the server gets.
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_cur < 2048 && own.rlim_max >= 2048) {
        own.rlim_cur = 2048;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);
    }
    if (own.rlim_cur < 2048) GTEST_SKIP() << "this process may not open 1,100 connections";
    RumoServerProcess server;
    server.launcher = {"prlimit", "--nofile=1024:1024", "--"};
    ASSERT_TRUE(server.Start(0, {"--http", "0", "--http-bind", "127.0.0.1", "--log", Path("server.log")}));
    std::vector<RawConnection> idle;
    for (int i = 0; i < 1100; ++i) idle.emplace_back("127.0.0.2", server.Port());
    EXPECT_GT(std::count_if(idle.begin(), idle.end(), [](const RawConnection& c) { return c.Connected(); }), 1000);

    WireClient hallProgram;
    ASSERT_TRUE(hallProgram.Connect(server.Port()));
    EXPECT_TRUE(hallProgram.LogIn());
    testsupport::HttpClient web("127.0.0.1", server.WebPort());
    const auto page = web.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(Log().find("past the limit of connections"), std::string::npos);
}

TEST_F(HallLinkTrust, AnOverlongLineIsRefusedAndItsConnectionClosed) {
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--tree-out", Path("tree.txt"), "--log", Path("server.log")}));
    WireClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.LogIn());
    // 8 MiB of one statement without a line end, in pieces; the server stops reading long before the end.
    const std::string piece =
        encryption::EncipherText(encryption::kCycles, std::string(64 * 1024, 'x'), encryption::BuiltInKey());
    // 24 bytes: whole blocks, so no padding ends the line.
    client.Write(encryption::EncipherText(encryption::kCycles, "320 OBJECTUPDATE Long.v=", encryption::BuiltInKey()));
    for (int i = 0; i < 128 && client.Write(piece); ++i) {}
    EXPECT_EQ(client.Read(), "<closed>");
    EXPECT_TRUE(Eventually([&] { return Log().find("longer than 65536 bytes") != std::string::npos; })) << Log();
    WireClient next;
    ASSERT_TRUE(next.Connect(server.Port()));
    EXPECT_TRUE(next.LogIn());
}

TEST_F(HallLinkTrust, AClientThatReadsNothingIsClosedBeforeItsRepliesPileUp) {
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--log", Path("server.log")}));
    WireClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.LogIn());
    // Every line earns a reply that the client never takes; at most 512 MiB are tried.
    const std::string line = "999 WHAT";
    std::string lines;
    for (int i = 0; i < 4096; ++i) lines += line + "\r\n";
    const std::string burst = encryption::EncipherText(encryption::kCycles, lines, encryption::BuiltInKey());
    bool refused = false;
    for (std::size_t sent = 0; !refused && sent < (512u << 20); sent += burst.size()) refused = !client.Write(burst);
    EXPECT_TRUE(refused);
    EXPECT_NE(Log().find("reads nothing"), std::string::npos) << Log().substr(0, 2000);
}

}  // namespace
