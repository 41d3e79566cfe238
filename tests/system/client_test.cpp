/*
 * System tests that drive a TAEOS_Client against a real server process, or against a socket server
 * that sends one scripted text. Each test builds the client through the ClientLink fixture, whose
 * callback collects the client's statuses in a vector. While it waits, the test thread pumps the
 * main-thread dispatcher, so work the client posts lands on that thread. The tests check the order
 * of those statuses, the server and client log files, the server's dumped tree and the local tree.
 * Together they cover the handshake, refusals, the hall key, stream blocks, reconnecting,
 * disconnecting and how quickly the client can be destroyed.
 */
#include "objects/client.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "componentclasses/encryption.h"
#include "componentclasses/hall_key.h"
#include "objects/statements.h"
#include "objects/udp_broadcaster.h"
#include "platform/dispatcher.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"
#include "tests/system/rumo_server_process.h"

namespace {

using testsupport::ReadFile;
using testsupport::StartsWith;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The password the tests log in with; the client echoes it in clear in its 164 status, as the
// handshake test expects.
constexpr const char* kPassword = "wqrtpz2817hmx908576";

// The test thread is the main thread: it runs the dispatcher while it waits.
class ClientLink : public ::testing::Test {
protected:
    // Every test starts the server binary, so a missing build fails here in setup.
    void SetUp() override { ASSERT_TRUE(fs::exists(RumoServerProcess::BinaryPath())); }
    // Destroys the client while the dispatcher, tree and status vector it points at are still
    // alive, so its thread ends before they do.
    void TearDown() override { client.reset(); }

    void MakeClient(int port, const std::string& serverSpec = "127.0.0.1") {
        // The callback appends each status to statuses; the client logs to a file in the scratch
        // folder that the tests read back.
        client = std::make_unique<TAEOS_Client>(
            port, [this](const std::string& s) { statuses.push_back(s); }, nullptr, nullptr, &dispatcher,
            (dir / "zuva_client_log.txt").string());
        client->Discovery().broadcastAddress = "127.255.255.255";  // never a real interface
        // Lines the client applies from the server land in this tree, which the tests query with
        // FindObject.
        client->AttachRoot(&tree);
        client->SetServer(serverSpec);
    }

    // Index of the first status at or after `from` that begins with prefix; -1 if none in time.
    int WaitForStatus(const std::string& prefix, std::size_t from = 0, std::chrono::milliseconds timeout = 30s) {
        // With a 0 ms timeout the tests use this only to search statuses already collected, for
        // example to check order after one longer wait.
        int found = -1;
        dispatcher.RunUntil(
            [&] {
                for (std::size_t i = from; i < statuses.size(); ++i)
                    if (StartsWith(statuses[i], prefix)) return (found = static_cast<int>(i)) >= 0;
                return false;
            },
            timeout);
        return found;
    }

    std::vector<std::string> StatusesFrom(std::size_t from) const {
        // Clamps from to the size, so a start past the end gives an empty vector instead of an
        // iterator beyond end().
        return {statuses.begin() + static_cast<std::ptrdiff_t>(std::min(from, statuses.size())), statuses.end()};
    }

    // Builds paths inside the scratch folder, for the server's log, tree dump and send-file
    // options.
    std::string ServerArg(const char* file) const { return (dir / file).string(); }

    testsupport::ScratchFolder dir{"rumo-client"};
    platform::MainThreadDispatcher dispatcher;
    // Read without a lock; the tests rely on statuses reaching it through the dispatcher on the
    // test thread.
    std::vector<std::string> statuses;
    TAE_Root tree;
    // Declared last, so it is also destroyed first if TearDown did not run.
    std::unique_ptr<TAEOS_Client> client;
};

TEST_F(ClientLink, HandshakeRunsInOrderAndLogsIn) {
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--log", ServerArg("server.log")}));
    MakeClient(server.Port());
    client->Login("MERK", kPassword, "");
    // Waits for the final 165 first; the loop below then only checks order among statuses already
    // collected.
    ASSERT_GE(WaitForStatus("165"), 0);

    const std::string port = std::to_string(server.Port());
    const std::vector<std::string> expected = {"700 LOST",
                                               "701 HOST 127.0.0.1 " + port,
                                               "101 CONNECTING TO 127.0.0.1 " + port,
                                               "161",
                                               "162 ID " + client->clientId,
                                               "163",
                                               "164 LOGIN MERK " + std::string(kPassword),
                                               "165"};
    // Each search starts just past the previous match, so the expected statuses must appear in
    // this order, with others allowed in between: a match at index 3 makes the next search start
    // at 4.
    std::size_t at = 0;
    for (const auto& want : expected) {
        const int i = WaitForStatus(want, at, 0ms);
        ASSERT_GE(i, 0) << "missing or out of order: " << want;
        at = static_cast<std::size_t>(i) + 1;
    }
    // The client id is 10 characters drawn from the digits 0 to 8 and letters.
    ASSERT_EQ(client->clientId.size(), 10u);
    for (char c : client->clientId)
        EXPECT_TRUE((c >= '0' && c <= '8') || std::isalpha(static_cast<unsigned char>(c))) << client->clientId;

    // The server log shows the id it received and the login, and the client log marks received
    // lines with << and sent lines with >>.
    const std::string serverLog = ReadFile(dir / "server.log");
    EXPECT_NE(serverLog.find("162 ID " + client->clientId), std::string::npos);
    EXPECT_NE(serverLog.find("logged in"), std::string::npos);
    const std::string clientLog = ReadFile(dir / "zuva_client_log.txt");
    EXPECT_NE(clientLog.find("Opening ZUVA client log file!!"), std::string::npos);
    EXPECT_NE(clientLog.find("<< 161"), std::string::npos);
    EXPECT_NE(clientLog.find(">> 162 ID " + client->clientId), std::string::npos);
}

TEST_F(ClientLink, WrongPasswordIsRefused) {
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--log", ServerArg("server.log")}));
    MakeClient(server.Port());
    client->Login("MERK", "guessed", "");
    const int refused = WaitForStatus("390");
    ASSERT_GE(refused, 0);
    // The disconnect must come at or after the refusal, and no 165 may appear anywhere.
    EXPECT_GE(WaitForStatus("404 ERROR - DISCONNECTING", static_cast<std::size_t>(refused)), 0);
    EXPECT_EQ(WaitForStatus("165", 0, 0ms), -1);
    EXPECT_NE(ReadFile(dir / "server.log").find("refused"), std::string::npos);
}

// With the hall key on both sides the client logs in and its changes arrive; a key on one side only
// gets no login.
TEST_F(ClientLink, LogsInWithTheHallKeyOnlyWhenBothSidesHoldIt) {
    if (!hallkey::Available()) GTEST_SKIP() << "built without the cryptography";
    // Two fresh keys; only key is written to the server's key file, so otherKey stands for a
    // client holding the wrong key.
    const std::string key = *hallkey::NewKey(), otherKey = *hallkey::NewKey();
    std::string error;
    ASSERT_TRUE(hallkey::WriteKeyFile(ServerArg("hall.key"), key, error)) << error;
    struct Case {
        const char* name;
        bool serverKeyed;
        std::optional<std::string> clientKey;
        const char* outcome;  // the status that tells how the login went
    };
    // Outcomes: matching keys log in, a client without a key is dropped with 404, a wrong key is
    // refused with 390, and a keyed client facing an unkeyed server reports 406.
    const Case cases[] = {
        {"both", true, key, "165"},
        {"the server only", true, std::nullopt, "404"},
        {"another key", true, otherKey, "390"},
        {"the client only", false, key, "406 SERVER WITHOUT THE HALL KEY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing statuses makes each case's searches start from its own statuses; each case also
        // starts its own server.
        statuses.clear();
        RumoServerProcess server;
        std::vector<std::string> args = {"--log", ServerArg("server.log"), "--tree-out", ServerArg("tree.txt")};
        if (c.serverKeyed) args.insert(args.end(), {"--hall-key", ServerArg("hall.key")});
        ASSERT_TRUE(server.Start(0, args));
        MakeClient(server.Port());
        client->SetHallKey(c.clientKey);
        client->Login("MERK", kPassword, "");
        ASSERT_GE(WaitForStatus(c.outcome), 0);
        // 165 appears exactly when it is the expected outcome.
        EXPECT_EQ(WaitForStatus("165", 0, 0ms) >= 0, std::string(c.outcome) == "165");
        if (std::string(c.outcome) != "165") {
            // Destroys the client before the server goes out of scope at the end of the iteration.
            client.reset();
            continue;
        }
        // Two statements joined by a terminator; the wait succeeds once the second one shows up in
        // the server's tree dump.
        client->SendStatements("Keyed.v=1;\r\nKeyed.w=2");
        EXPECT_TRUE(testsupport::Eventually([&] {
            return ReadFile(dir / "tree.txt").find("Keyed.w=2") != std::string::npos;
        })) << ReadFile(dir / "tree.txt");
        client.reset();
    }
}

// A server that says what it is given to the first connection and then nothing: a stranger on the hall network.
class ScriptedServer {
public:
    // Binds to loopback port 0 so the system picks a free port, and getsockname reads it back.
    // port_ stays 0 if any step fails, which the test asserts against.
    explicit ScriptedServer(std::string say) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(listener_, 4) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
        // The thread waits up to 30 s for one connection, sends the text once and leaves the
        // socket open until destruction, so the client sees no close after the text.
        talker_ = std::thread([this, say = std::move(say)] {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 30000) != 1) return;
            peer_ = ::accept(listener_, nullptr, nullptr);
            // MSG_NOSIGNAL keeps a send to a peer that has already closed from raising SIGPIPE in
            // the test process.
            if (peer_ >= 0) ::send(peer_, say.data(), say.size(), MSG_NOSIGNAL);
        });
    }
    ~ScriptedServer() {
        // Joins first so peer_, written by the thread, has its final value before it is closed.
        talker_.join();
        if (peer_ >= 0) ::close(peer_);
        ::close(listener_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    int Port() const { return port_; }

private:
    int listener_ = -1, peer_ = -1, port_ = 0;
    std::thread talker_;
};

// With the hall key the client takes nothing in the open but the challenge: a line before it ends the
// connection, unapplied, and the challenge after it goes unanswered.
TEST_F(ClientLink, WithTheHallKeyNothingInTheOpenIsTakenBeforeTheChallenge) {
    if (!hallkey::Available()) GTEST_SKIP() << "built without the cryptography";
    // A challenge line carrying a fresh nonce in hex, appended after each case's opening line.
    const std::string challenge = "161 IDENTIFY " + hallkey::ToHex(hallkey::NewNonce()) + "\n";
    struct Case {
        const char* first;   // what the server says before its challenge
        const char* object;  // what it would make in the tree
    };
    // One case is a plain update line, the other a stream block; each would create its object if
    // it were applied.
    for (const Case& c : {Case{"321 OBJECTUPDATE Line.v=1\n", "Line"}, Case{"311 STREAM 10\nBlock.v=1;\n", "Block"}}) {
        SCOPED_TRACE(c.first);
        statuses.clear();
        ScriptedServer server(c.first + challenge);
        ASSERT_GT(server.Port(), 0);
        MakeClient(server.Port());
        client->SetHallKey(hallkey::NewKey());
        client->Login("MERK", kPassword, "");
        EXPECT_GE(WaitForStatus("404 ERROR - DISCONNECTING", 0, 10s), 0);
        // The challenge that follows the refused line never shows as a status.
        EXPECT_EQ(WaitForStatus("161", 0, 0ms), -1);
        client.reset();
        // The tree is checked after the client is gone, so nothing from the refused line was
        // applied.
        EXPECT_EQ(tree.FindObject(c.object, false), nullptr);
    }
}

// The window's tree handler in small: every public change goes to the server,
// sent by the thread that made it while it holds the event lock.
struct Publisher {
    TAEOS_Client* client = nullptr;
    std::recursive_mutex* eventLock = nullptr;
    std::vector<std::string> sent;  // guarded by eventLock

    // Runs on whichever thread changed the tree; that thread holds eventLock, which guards sent.
    // An empty description means the event is not sent.
    static void OnEvent(void* self, TAE_Event* event) {
        auto& p = *static_cast<Publisher*>(self);
        const std::string s = DescribeEvent(*event, true);
        if (s.empty()) return;
        std::string piece = s;
        // Strips a trailing terminator, so "A.x=1;\r\n" is recorded as "A.x=1", the form
        // StatementsServerReceived compares against.
        if (piece.size() >= 3 && piece.compare(piece.size() - 3, 3, ";\r\n") == 0) piece.resize(piece.size() - 3);
        p.sent.push_back(piece);
        p.client->SendStatements(s);
    }
};

// A value whose 320 line enciphers to bytes that hold a zero.
std::string ValueWithZeroInCipher(const std::string& object) {
    // Tries "z0", "z1" and so on, enciphering the full 320 line with the built-in key, and returns
    // the first value whose cipher holds a NUL byte. The loop only ends when one is found.
    for (int i = 0;; ++i) {
        std::string value = "z";
        value.append(std::to_string(i));
        std::string line = "320 OBJECTUPDATE ";
        line.append(object).append(".zero=").append(value).append("\r\n");
        const std::string cipher = encryption::EncipherText(encryption::kCycles, line, encryption::BuiltInKey());
        if (cipher.find('\0') != std::string::npos) return value;
    }
}

TEST_F(ClientLink, BurstOfChangesLeavesTheServerTreeEqualToThePublicTree) {
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--log", ServerArg("server.log"), "--tree-out", ServerArg("tree.txt")}));
    MakeClient(server.Port());
    std::recursive_mutex eventLock;
    // The client shares the lock that the workers and Publisher hold while they change the tree
    // and send.
    client->SetModelLock(&eventLock);
    Publisher publisher{client.get(), &eventLock, {}};
    tree.AddHandler(&Publisher::OnEvent, &publisher);
    client->Login("MERK", kPassword, "");
    ASSERT_GE(WaitForStatus("165"), 0);

    // Counts the three workers, including the call made on the test thread.
    std::atomic<int> running{3};
    // Values without line ends: a line end inside a value would end the wire line.
    auto worker = [&](int w) {
        // Sixty rounds over seven board names per worker, so boards are rewritten many times with
        // growing sequence values; every eleventh round also touches a private object.
        for (int i = 0; i < 60; ++i) {
            std::lock_guard lock(eventLock);
            const std::string name = "QVR_host_port" + std::to_string(w) + "_" + std::to_string(i % 7);
            // Passing true creates any missing object, collection or member along the path.
            TAE_Object* board = tree.FindObject("MERK", true)->FindCollection("[boards]", true)->FindMember(name, true);
            board->SetValue("busadres", std::to_string(i % 7));
            board->SetValue("sequence", "@0:nB0P" + std::string(static_cast<std::size_t>(i), 'x'));
            board->SetValue("clockwhite", "1:0" + std::to_string(i % 10) + ".00");
            if (i % 11 == 0) tree.FindObject("(private" + std::to_string(w) + ")", true)->SetValue("secret", "no");
        }
        --running;
    };
    std::thread first(worker, 1), second(worker, 2);
    {
        std::lock_guard lock(eventLock);
        TAE_Object* board = tree.FindObject("MERK", true)->FindCollection("[boards]", true)->FindMember("Zb", true);
        // A value whose enciphered line holds a zero byte and one holding = and ;, both of which
        // must still reach the server intact.
        board->SetValue("zero", ValueWithZeroInCipher("Zb"));
        board->SetValue("table", "value with = and ; inside");
    }
    // The test thread runs one worker itself without pumping, then pumps below until the other two
    // are done.
    worker(0);
    // Workers post their statuses; the main thread keeps them flowing.
    ASSERT_TRUE(dispatcher.RunUntil([&] { return running == 0; }, 60s));
    first.join();
    second.join();

    std::string expected;
    {
        std::lock_guard lock(eventLock);
        // The tree's public statements, written under the lock so no worker changes it mid-write.
        expected = tree.WriteStatements(true);
    }
    // Private objects must stay out of the public statements.
    EXPECT_EQ(expected.find("(private"), std::string::npos);
    ASSERT_TRUE(dispatcher.RunUntil([&] { return ReadFile(dir / "tree.txt") == expected; }, 30s))
        << "server tree:\n"
        << ReadFile(dir / "tree.txt") << "\nclient tree:\n"
        << expected;
    std::vector<std::string> sent;
    {
        std::lock_guard lock(eventLock);
        sent = publisher.sent;
    }
    // The server must have received exactly what Publisher sent, in the same order.
    EXPECT_EQ(StatementsServerReceived(dir / "server.log"), sent);
}

TEST_F(ClientLink, SendStatementsCutsAtTerminatorsAndNeedsAConnection) {
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--log", ServerArg("server.log")}));
    MakeClient(server.Port());
    client->SendStatements("Early.x=1");  // not connected: nothing sent, nothing logged
    client->Login("MERK", kPassword, "");
    ASSERT_GE(WaitForStatus("165"), 0);
    // The empty statement between terminators is dropped, a ; not followed by \r\n stays inside
    // the value, and a final statement without a terminator is still sent.
    client->SendStatements("A.x=1;\r\n;\r\nB.y=a;b;\r\nC.z=3");
    // An empty string sends nothing, so the expected list has no entry for it.
    client->SendStatements("");
    client->SendStatements("D.w=4;\r\n");
    const std::vector<std::string> expected = {"A.x=1", "B.y=a;b", "C.z=3", "D.w=4"};
    ASSERT_TRUE(dispatcher.RunUntil(
        [&] { return StatementsServerReceived(dir / "server.log").size() >= expected.size(); }, 30s));
    EXPECT_EQ(StatementsServerReceived(dir / "server.log"), expected);
    const std::string log = ReadFile(dir / "zuva_client_log.txt");
    EXPECT_EQ(log.find("Early"), std::string::npos);
    // Each statement goes out as a 320 OBJECTUPDATE line, and the client log shows it before its
    // encrypted form.
    EXPECT_NE(log.find(">> 320 OBJECTUPDATE C.z=3\r\n --> Encrypted: "), std::string::npos);
    EXPECT_GE(WaitForStatus("320 OBJECTUPDATE D.w=4", 0, 0ms), 0);  // a sent line shows as status
}

TEST_F(ClientLink, ServerLinesAndBlocksAreAppliedOnTheMainThread) {
    std::string block;
    const int blockObjects = 20000;
    // About 1 MB of statements over 20000 objects; pass i sets field v(i/20000) of object i%20000.
    // For example, i = 20001 gives Blk1.v1 with 30 'h' characters, since 20001 % 26 is 7.
    for (int i = 0; block.size() < 1000000; ++i)
        block += "Blk" + std::to_string(i % blockObjects) + ".v" + std::to_string(i / blockObjects) + "=" +
                 std::string(30, static_cast<char>('a' + i % 26)) + ";\r\n";
    // The server sends one update line, a 311 header with the block's byte count, the block
    // itself, then a 390 line.
    std::ofstream(dir / "send.txt", std::ios::binary) << "321 OBJECTUPDATE Srv.table=7 and more\n"
                                                      << "311 STREAM " << block.size() << "\n"
                                                      << block << "390 UNKNOWN COMMAND\n";

    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--send", ServerArg("send.txt")}));
    MakeClient(server.Port());
    const auto mainThread = std::this_thread::get_id();
    // Static because the handler is a captureless lambda used as a function pointer; the main
    // thread id comes in through the void* argument instead.
    static std::atomic<int> offMain;
    offMain = 0;
    tree.AddHandler(
        [](void* main, TAE_Event*) {
            if (*static_cast<std::thread::id*>(main) != std::this_thread::get_id()) ++offMain;
        },
        const_cast<std::thread::id*>(&mainThread));
    client->Login("MERK", kPassword, "");
    const int unknown = WaitForStatus("390 UNKNOWN COMMAND");
    ASSERT_GE(unknown, 0);

    // No tree event may have run on a thread other than the test thread.
    EXPECT_EQ(offMain.load(), 0);
    ASSERT_NE(tree.FindObject("Srv", false), nullptr);
    EXPECT_EQ(tree.FindObject("Srv", false)->GetValue("table"), "7 and more");
    // The first, second and last objects each carry v0 filled with the letter of their own index.
    for (const int i : {0, 1, blockObjects - 1}) {
        TAE_Object* object = tree.FindObject("Blk" + std::to_string(i), false);
        ASSERT_NE(object, nullptr) << i;
        EXPECT_EQ(object->GetValue("v0"), std::string(30, static_cast<char>('a' + i % 26)));
    }
    const std::string n = std::to_string(block.size());
    const int received = WaitForStatus("313 RECEIVED STREAM (" + n + " bytes)", 0, 0ms);
    const int processing = WaitForStatus("314 PROCESSING STREAM (" + n + " bytes)", 0, 0ms);
    const int done = WaitForStatus("315 PROCESSING DONE (", 0, 0ms);
    ASSERT_GE(received, 0);
    // The received, processing and done statuses must follow one another with nothing between
    // them, and the last ends with a time in ms.
    EXPECT_EQ(processing, received + 1);
    EXPECT_EQ(done, processing + 1);
    EXPECT_EQ(statuses[static_cast<std::size_t>(done)].substr(statuses[static_cast<std::size_t>(done)].size() - 3),
              "ms)");
    int shown = 0;
    for (const auto& s : statuses) shown += s == "390 UNKNOWN COMMAND";
    EXPECT_EQ(shown, 1);  // an equal status is not reported twice in a row
    // The line is shown before it is handled and logged.
    EXPECT_TRUE(dispatcher.RunUntil(
        [&] { return ReadFile(dir / "zuva_client_log.txt").find("-- Error: unknown command") != std::string::npos; },
        30s));
}

TEST_F(ClientLink, BrokenBlockCountsDropTheConnection) {
    struct Case {
        const char* name;
        std::string sent;
        bool dropped;
    };
    // A count that is not a number, or one the case names beyond the limit, drops the connection.
    // A zero or negative count reads no block, and the next line is still applied.
    const std::vector<Case> cases = {
        {"not a number", "311 STREAM 12ab\nX.a=1;\r\n", true},
        {"beyond the limit", "311 STREAM 67108865\n", true},
        {"zero reads nothing", "311 STREAM 0\n321 OBJECTUPDATE After.ok=1\n", false},
        {"negative reads nothing", "311 STREAM -5\n321 OBJECTUPDATE After.ok=1\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The send file is rewritten for each case before that case's server starts.
        std::ofstream(dir / "send.txt", std::ios::binary) << c.sent;
        RumoServerProcess server;
        ASSERT_TRUE(server.Start(0, {"--send", ServerArg("send.txt")}));
        statuses.clear();
        MakeClient(server.Port());
        client->Login("MERK", kPassword, "");
        if (c.dropped) {
            EXPECT_GE(WaitForStatus("404 ERROR - DISCONNECTING"), 0);
        } else {
            EXPECT_TRUE(dispatcher.RunUntil([&] { return tree.FindObject("After", false) != nullptr; }, 30s));
            EXPECT_EQ(WaitForStatus("404", 0, 0ms), -1);
        }
        // No case may report a received stream.
        EXPECT_EQ(WaitForStatus("313", 0, 0ms), -1);
        client.reset();
    }
}

TEST_F(ClientLink, ReconnectsAndLogsInAgainAfterTheServerWasKilled) {
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0));
    const int port = server.Port();
    MakeClient(port);
    client->Login("MERK", kPassword, "");
    ASSERT_GE(WaitForStatus("165"), 0);
    const std::size_t before = statuses.size();
    server.Kill();
    // The search starts at before, so only a disconnect after the kill counts.
    const int lost = WaitForStatus("404 ERROR - DISCONNECTING", before);
    ASSERT_GE(lost, 0);
    RumoServerProcess again;
    // Start is retried while pumping until the new server gets the old port, within 30 s.
    ASSERT_TRUE(dispatcher.RunUntil([&] { return again.Start(port); }, 30s));
    const int connecting =
        WaitForStatus("101 CONNECTING TO 127.0.0.1 " + std::to_string(port), static_cast<std::size_t>(lost));
    ASSERT_GE(connecting, 0);
    // The client reconnects with the same id it used before the kill.
    const int id = WaitForStatus("162 ID " + client->clientId, static_cast<std::size_t>(connecting));
    ASSERT_GE(id, 0);
    EXPECT_GE(WaitForStatus("165", static_cast<std::size_t>(id)), 0);
}

TEST_F(ClientLink, WithTheServerGoneForGoodItRetriesEveryFiveSeconds) {
    // The port of a server that has already exited, so every connect is refused.
    int port;
    {
        RumoServerProcess gone;
        ASSERT_TRUE(gone.Start(0));
        port = gone.Port();
    }
    MakeClient(port);
    client->Login("MERK", kPassword, "");
    // Each round: 700, 701, 101, a refused connect, then a pause of 5 s.
    dispatcher.RunUntil([] { return false; }, 11s);
    int rounds = 0;
    for (const auto& s : statuses) rounds += s == "700 LOST";
    EXPECT_GE(rounds, 2);
    EXPECT_LE(rounds, 3);
}

TEST_F(ClientLink, DisconnectStopsEverythingUntilTheNextLogin) {
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--log", ServerArg("server.log")}));
    MakeClient(server.Port());
    client->Disconnect();
    // Disconnect while not connected reports no status at all.
    EXPECT_TRUE(statuses.empty());  // not connected: no 405
    client->Login("MERK", kPassword, "");
    ASSERT_GE(WaitForStatus("165"), 0);
    const std::size_t before = statuses.size();
    client->Disconnect();
    // Checked without pumping, so the 405 is reported by Disconnect itself; the 1.5 s of pumping
    // that follows must add no reconnect attempt.
    ASSERT_EQ(StatusesFrom(before), std::vector<std::string>{"405 DISCONNECTING (requested)"});
    dispatcher.RunUntil([] { return false; }, 1500ms);
    EXPECT_EQ(StatusesFrom(before), std::vector<std::string>{"405 DISCONNECTING (requested)"});
    // Sent while disconnected, so it must not reach the server: the log check for "Gone" below
    // shows it was dropped.
    client->SendStatements("Gone.x=1");
    client->Login("MERK", kPassword, "");
    EXPECT_GE(WaitForStatus("165", before + 1), 0);
    const std::string log = ReadFile(dir / "server.log");
    std::size_t logins = 0;
    // Steps one past each match so every "logged in" is counted once; both logins must be there.
    for (std::size_t at = 0; (at = log.find("logged in", at)) != std::string::npos; ++at) ++logins;
    EXPECT_EQ(logins, 2u);
    EXPECT_EQ(log.find("Gone"), std::string::npos);
}

TEST_F(ClientLink, ChangedServerMakesLoginLookAgain) {
    RumoServerProcess first, second;
    ASSERT_TRUE(first.Start(0));
    ASSERT_TRUE(second.Start(0));
    MakeClient(first.Port());
    client->Login("MERK", kPassword, "");
    ASSERT_GE(WaitForStatus("165"), 0);
    const std::size_t before = statuses.size();
    // Changing the port and calling Login again makes the client drop the link, start over with
    // 700 and connect to the second server.
    client->port = second.Port();
    client->Login("MERK", kPassword, "");
    const int lost = WaitForStatus("700 LOST", before);
    ASSERT_GE(lost, 0);
    const int connecting =
        WaitForStatus("101 CONNECTING TO 127.0.0.1 " + std::to_string(second.Port()), static_cast<std::size_t>(lost));
    ASSERT_GE(connecting, 0);
    EXPECT_GE(WaitForStatus("165", static_cast<std::size_t>(connecting)), 0);
}

TEST_F(ClientLink, DestructionReturnsPromptlyWhateverTheThreadDoes) {
    struct Case {
        const char* name;
        bool server;
        const char* serverText;
        const char* stage;  // status that shows the thread is there
        bool keepPumping;   // false: the thread blocks in a hand-over to the main thread
    };
    // Each case holds the client thread at a different stage: paused after a refused connect,
    // discovering with the "auto" server text, reading from a live server, and blocked handing the
    // Late update to a main thread that no longer pumps.
    const std::vector<Case> cases = {
        {"pausing after a refused connect", false, "127.0.0.1", "101", true},
        {"discovering", false, "auto", "700 LOST", true},
        {"reading", true, "127.0.0.1", "165", true},
        {"waiting for the main thread", true, "127.0.0.1", "165", false},
    };
    std::ofstream(dir / "send.txt") << "321 OBJECTUPDATE Late.x=1\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RumoServerProcess server;
        int port;
        {
            // A probe server that exits at once leaves a port where connects are refused.
            RumoServerProcess probe;
            ASSERT_TRUE(probe.Start(0));
            port = probe.Port();
        }
        if (c.server) {
            ASSERT_TRUE(server.Start(0, {"--send", ServerArg("send.txt")}));
            port = server.Port();
        }
        statuses.clear();
        MakeClient(port, c.serverText);
        client->Login("MERK", kPassword, "");
        ASSERT_GE(WaitForStatus(c.stage), 0);
        // Pumping lets the thread move on, while sleeping leaves its posted work unserved so it
        // blocks in the hand-over.
        if (c.keepPumping)
            dispatcher.RunUntil([] { return false; }, 300ms);
        else
            std::this_thread::sleep_for(300ms);
        const auto start = std::chrono::steady_clock::now();
        client.reset();
        // A fault here waits out a 5 s pause, or forever on a read or a hand-over.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        dispatcher.ProcessPending();  // nothing of the client may be left to run
    }
}

}  // namespace
