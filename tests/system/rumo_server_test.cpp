/*
 * Starts the built rumo-server as a child process through RumoServerProcess and drives it the ways
 * a hall uses it: UDP discovery, the enciphered TCP protocol through WireClient, HTTP, and the
 * files it writes, such as the tree dump, the PDN folder, traces, logs and the SQLite database.
 * Each test compares what comes back with what it sent. Each test gets its own scratch folder from
 * the fixture, and a server started without --db gets a private database, so no games carry from
 * test to test. Most checks poll with Eventually because the server writes files and serves boards
 * on its own time.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "componentclasses/encryption.h"
#include "objects/tree.h"
#include "platform/tcp_client.h"
#include "platform/udp_client.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/http_client.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"
#include "tests/system/rumo_server_process.h"
#include "tests/system/wire_client.h"

namespace {

using systemtest::kLogin;
using systemtest::Move;
using systemtest::StartCodes;
using systemtest::WireClient;
using testsupport::Eventually;

using testsupport::ReadFile;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What a tree holds after the statements, in the form the server writes it.
std::string TreeOf(const std::vector<std::string>& statements) {
    // A fresh tree gets the same statements the server applied, so the comparison with the
    // server's --tree-out file does not depend on the exact text layout the tree writes.
    TAE_Root tree;
    for (const auto& s : statements) tree.Apply(s);
    return tree.WriteStatements(false);
}

// Every test's files live under one scratch folder; Path gives a full path as a string, ready to
// pass on the server's command line.
class RumoServer : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return (dir / name).string(); }

    testsupport::ScratchFolder dir{"rumo-server"};
};

// The discovery port is the same number as the TCP port. Only an exact "700 LOST" earns an answer:
// the same probe with CR LF, an unrelated word, and the answer line itself must all stay
// unanswered.
TEST_F(RumoServer, AnswersTheDiscoveryProbeOnly) {
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0));
    platform::UdpClient udp;
    std::string answer;
    for (const char* other : {"700 LOST\r\n", "HELLO", "701 HOST x 1"}) {
        ASSERT_TRUE(udp.SendTo("127.0.0.1", server.Port(), other));
        // Silence for 200 ms counts as refusal; a longer wait would only slow the loop down
        // without proving more.
        EXPECT_EQ(udp.Receive(answer, 200), platform::UdpClient::Received::Timeout) << other;
    }
    ASSERT_TRUE(udp.SendTo("127.0.0.1", server.Port(), "700 LOST"));
    // The real probe gets up to 10 s, and the answer must name the loopback address and the port
    // the server reported.
    ASSERT_EQ(udp.Receive(answer, 10000), platform::UdpClient::Received::Datagram);
    EXPECT_EQ(answer, "701 HOST 127.0.0.1 " + std::to_string(server.Port()));
}

// Each case gets its own server, so a dropped connection or an applied statement cannot leak into
// the next case. "<closed>" among the replies stands for the server dropping the connection. An
// update sent before login is refused with 390, but the connection lives on and the login still
// succeeds. An unknown line after login gets 390, yet the update that follows is applied.
TEST_F(RumoServer, HandshakeRefusesWhatIsNotExpected) {
    struct Case {
        const char* name;
        std::vector<std::string> sent;  // after 161
        std::vector<std::string> replies;
        std::vector<std::string> applied;  // statements the server's tree then holds
    };
    const std::vector<Case> cases = {
        {"no identification", {"999 HELLO"}, {"390", "<closed>"}, {}},
        {"wrong password", {"162 ID x", "164 LOGIN MERK wqrtpz2817hmx90857"}, {"163", "390", "<closed>"}, {}},
        {"wrong user", {"162 ID x", "164 LOGIN guest wqrtpz2817hmx908576"}, {"163", "390", "<closed>"}, {}},
        {"change before login", {"320 OBJECTUPDATE A.x=1", "162 ID x", kLogin}, {"390", "163", "165"}, {}},
        {"other line after login",
         {"162 ID x", kLogin, "HELLO", "320 OBJECTUPDATE A.x=1"},
         {"163", "165", "390"},
         {"A.x=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RumoServerProcess server;
        ASSERT_TRUE(server.Start(0, {"--tree-out", Path("tree.txt")}));
        WireClient client;
        ASSERT_TRUE(client.Connect(server.Port()));
        // 161 is the server's first line on every connection; the case's own lines follow it.
        EXPECT_EQ(client.Read().substr(0, 3), "161");
        for (const auto& line : c.sent) client.Send(line);
        // Only as many characters as the expected reply holds are compared, so "390" matches
        // whatever text the server adds after the code.
        for (const auto& reply : c.replies) EXPECT_EQ(client.Read().substr(0, reply.size()), reply);
        // Where nothing may be applied, the tree file must not exist at all; this is checked at
        // once, after the replies have shown that the server handled every line.
        if (!c.applied.empty())
            EXPECT_TRUE(Eventually([&] { return ReadFile(dir / "tree.txt") == TreeOf(c.applied); }));
        else
            EXPECT_FALSE(fs::exists(dir / "tree.txt"));
        // Removed so that the next case's server starts without a tree file.
        fs::remove(dir / "tree.txt");
    }
}

// Bypasses WireClient to control the raw bytes: the whole text is enciphered with the built-in
// key, then written in 5-byte pieces with a 1 ms pause, so pieces arrive in separate reads that
// cut across lines. The server must decipher and split lines itself and skip the empty lines.
TEST_F(RumoServer, DecipheredStreamIsSplitIntoLinesWhateverTheWrites) {
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--tree-out", Path("tree.txt")}));
    platform::TcpClient tcp;
    ASSERT_TRUE(tcp.Connect("127.0.0.1", server.Port(), 5000));
    // Three lines, padded as one text, written in odd-sized pieces.
    const std::string plain = std::string("162 ID x\r\n") + kLogin + "\r\n320 OBJECTUPDATE B.[c].M\r\n\n\n\n" +
                              "320 OBJECTUPDATE M.v=a b=c\r\n";
    const std::string cipher = encryption::EncipherText(encryption::kCycles, plain, encryption::BuiltInKey());
    for (std::size_t at = 0; at < cipher.size(); at += 5) {
        // The last piece is shorter when the length is not a multiple of 5: a 102-byte cipher ends
        // with at = 100 and a piece of min(5, 2) = 2 bytes.
        ASSERT_TRUE(tcp.WriteAll(cipher.data() + at, std::min<std::size_t>(5, cipher.size() - at)));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(Eventually([&] {
        return ReadFile(dir / "tree.txt") == TreeOf({"B.[c].M", "M.v=a b=c"});
    })) << ReadFile(dir / "tree.txt");
}

// The block is "X.a=1;" (6) + CR LF (2) + LF (1) + "Y.b=2;" (6) + CR LF (2) = 17 bytes, so the
// header reads "311 STREAM 17". The block's content is sent as is, including its empty line, while
// the empty line between the file's own lines is not sent.
TEST_F(RumoServer, SendsTheLinesAndBlocksOfTheSendFileAfterLogin) {
    const std::string block = "X.a=1;\r\n\nY.b=2;\r\n";
    std::ofstream(dir / "send.txt", std::ios::binary)
        << "321 OBJECTUPDATE A.x=1\r\n\n311 STREAM " << block.size() << "\n"
        << block << "390 WHAT\n311 STREAM 99\nshort";
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--send", Path("send.txt")}));
    WireClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.LogIn());
    EXPECT_EQ(client.Read(), "321 OBJECTUPDATE A.x=1");
    EXPECT_EQ(client.Read(), "311 STREAM " + std::to_string(block.size()));
    EXPECT_EQ(client.ReadBlock(block.size()), block);
    EXPECT_EQ(client.Read(), "390 WHAT");
    EXPECT_EQ(client.Read(), "311 STREAM 99");
    // "311 STREAM 99" promises 99 bytes, but the file ends after the 5 bytes of "short".
    EXPECT_EQ(client.ReadBlock(5), "short");  // a block cut by the file's end is sent as far as it goes
}

// One client is logged in and one is still at the greeting; a SIGTERM must end the server with
// exit code 0 and close both connections.
TEST_F(RumoServer, StopsInOrderOnTermWithClientsConnected) {
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0));
    WireClient first, second;
    ASSERT_TRUE(first.Connect(server.Port()));
    ASSERT_TRUE(first.LogIn());
    ASSERT_TRUE(second.Connect(server.Port()));
    EXPECT_EQ(second.Read().substr(0, 3), "161");
    const int status = server.Stop();
    // The wait status counts only when the process exited by itself with 0; death by a signal
    // fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(first.Read(), "<closed>");
    EXPECT_EQ(second.Read(), "<closed>");
}

// A bad command line stops with the usage code 2; what cannot be opened stops
// with 1. Either way before the port opens, with a message that names it.
TEST_F(RumoServer, RefusesBadOptions) {
    // A library path that exists, so that only the --db path can be the thing that fails to open.
    const std::string library = std::string(RUMO_BINARY_DIR) + "/library/librumo.so";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    // The Windows service reads its options from a file: its mistakes are refused as the command line's.
    std::ofstream(dir / "unknown.ini") << "# the hall's settings\nfrobnicate = 1\n";
    std::ofstream(dir / "out-of-range.ini") << "public-delay = -1\n";
    const Case cases[] = {
        {{"--config", Path("unknown.ini")}, 2, "frobnicate"},
        {{"--config", Path("out-of-range.ini")}, 2, "--public-delay"},
        {{"--config", Path("missing.ini")}, 2, "missing.ini"},
        {{"--port", "70000"}, 2, "--port"},
        {{"--frobnicate", "1"}, 2, "--frobnicate"},
        {{"--port"}, 2, "--port"},
        {{"--http", "x"}, 2, "--http"},
        {{"--http-max-per-address", "0"}, 2, "--http-max-per-address"},
        {{"--public-delay", "-1"}, 2, "--public-delay"},
        {{"--pdn-dir", Path("pdn"), "--log", Path("refused.log")}, 2, "--pdn-dir needs --library"},
        {{"--library", "x.so"}, 1, "x.so"},
        {{"--library", "/nonexistent/librumo.so", "--pdn-dir", Path("pdn")}, 1, "/nonexistent/librumo.so"},
        {{"--library", library, "--db", "/nonexistent/dir/games.db"}, 1, "/nonexistent/dir/games.db"},
        {{"--pairings", "/nonexistent/pairings.csv"}, 1, "/nonexistent/pairings.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::vector<std::string> command = {RumoServerProcess::BinaryPath()};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        // Runs the binary directly rather than through RumoServerProcess, because it must exit
        // before any port opens; 30 s bounds a server that starts anyway.
        const auto run = testsupport::RunProgram(command, testsupport::ChildOptions::Capturing(), 30s);
        ASSERT_TRUE(run.started) << RumoServerProcess::BinaryPath() << " does not run";
        EXPECT_EQ(run.status, c.status) << run.output;
        // librumo writes its own lines first when it loads.
        const auto at = ("\n" + run.output).find("\nrumo-server: ");
        ASSERT_NE(at, std::string::npos) << run.output;
        // The expected text must stand on the server's own message line, not anywhere in the
        // output.
        EXPECT_NE(run.output.substr(at, run.output.find('\n', at) - at).find(c.message), std::string::npos)
            << run.output;
        // No listening line proves the refusal came before the port opened.
        EXPECT_EQ(run.output.find("listening on port"), std::string::npos) << run.output;
    }
    // A service has no console: why it did not start is in its log as well.
    EXPECT_NE(ReadFile(dir / "refused.log").find("Cannot start: --pdn-dir needs --library"), std::string::npos);
}

// As the Windows service is registered: its options in a file an organiser edits (in Notepad: lines
// end in CR LF), comments and quoted file names with spaces among them.
TEST_F(RumoServer, TakesItsOptionsFromAFile) {
    // A space in the log's name checks that the quoted value in the file is read as one path.
    const fs::path log = dir / "server log.txt";
    std::ofstream(dir / "rumo-server.ini") << "; the hall server's settings\r\n"
                                           << "# only the hall's own network\r\n"
                                           << "hall-allow = 10.0.0.0/8\r\n"
                                           << "log = \"" << log.string() << "\"\r\n";
    {
        // Without the file a program on this computer logs in.
        RumoServerProcess open;
        // A server without the file accepts a login from loopback, so the refusal below comes from
        // hall-allow and not from anything else in the setup.
        ASSERT_TRUE(open.Start(0));
        WireClient client;
        EXPECT_TRUE(client.Connect(open.Port()) && client.LogIn());
    }
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--config", Path("rumo-server.ini")}));
    WireClient client;
    EXPECT_FALSE(client.Connect(server.Port()) && client.LogIn()) << "only 10.0.0.0/8 may connect";
    // The log at the quoted path, polled for up to 10 s, must name the rejected network.
    EXPECT_TRUE(
        Eventually([&] { return ReadFile(log).find("is not on the allowed networks") != std::string::npos; }, 10s))
        << ReadFile(log);
}

TEST_F(RumoServer, KeepsAGamePerBoardThroughLibrumo) {
    const std::string library = std::string(RUMO_BINARY_DIR) + "/library/librumo.so";
    ASSERT_TRUE(fs::exists(library));
    fs::create_directories(dir / "pdn");
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, {"--library", library, "--pdn-dir", Path("pdn"), "--db", Path("games.db")}));
    WireClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.LogIn());

    const std::string board = "QVR_hall_USB_pts/3_1";  // the "/" must not reach the file name
    // The "/" in the board's name becomes "_" in the PDN file's name.
    const fs::path pdn = dir / "pdn" / "QVR_hall_USB_pts_3_1.pdn";
    std::string sequence = "@0:" + StartCodes();
    client.Send("320 OBJECTUPDATE MERK.[boards]." + board);
    // A sequence of "#" carries no positions and makes no game; the start position that follows
    // creates the PDN file, with no moves in it yet.
    client.Send("320 OBJECTUPDATE " + board + ".sequence=#");  // no positions yet: no game
    client.Send("320 OBJECTUPDATE " + board + ".sequence=" + sequence);
    ASSERT_TRUE(Eventually([&] { return fs::exists(pdn); }));
    EXPECT_EQ(ReadFile(pdn).find("32-28"), std::string::npos);

    sequence += Move(32, 28, 'P');
    client.Send("320 OBJECTUPDATE " + board + ".sequence=" + sequence);
    sequence += Move(19, 23, 'B');
    client.Send("320 OBJECTUPDATE " + board + ".sequence=" + sequence);
    // Moves count once the board is quiet for a while; the server looks again by itself.
    ASSERT_TRUE(Eventually(
        [&] {
            const std::string game = ReadFile(pdn);
            return game.find("32-28") != std::string::npos && game.find("19-23") != std::string::npos;
        },
        60s))
        << ReadFile(pdn);

    // Back in the start position: a new game begins.
    sequence += Move(23, 19, 'B') + Move(28, 32, 'P');
    client.Send("320 OBJECTUPDATE " + board + ".sequence=" + sequence);
    // The PDN file is rewritten for the new game, so the earlier move disappears from it.
    EXPECT_TRUE(Eventually([&] { return ReadFile(pdn).find("32-28") == std::string::npos; })) << ReadFile(pdn);
}

// With --trace-dir every call into librumo goes to a trace per board and game, and the trace replays
// to the very PDN the server keeps, handling and timing as they came.
TEST_F(RumoServer, WritesItsCallsIntoLibrumoAsTracesThatReplayToItsPdn) {
    const std::string library = std::string(RUMO_BINARY_DIR) + "/library/librumo.so";
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(
        0, {"--library", library, "--pdn-dir", Path("pdn"), "--db", Path("games.db"), "--trace-dir", Path("traces")}));
    WireClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.LogIn());
    const std::string board = "QVR_hall_USB_ttyUSB0_1";
    std::string sequence = "@0:" + StartCodes();
    client.Send("320 OBJECTUPDATE MERK.[boards]." + board);
    client.Send("320 OBJECTUPDATE " + board + ".sequence=" + sequence);
    // Each change is two characters: a board cell, then either "_" for an empty cell or the letter
    // of the piece placed there.
    auto off = [](int square) { return std::string{systemtest::Cell(square), '_'}; };
    auto on = [](int square, char piece) { return std::string{systemtest::Cell(square), piece}; };
    // 32-28, 18 touched, 19-23, 28x19, 14x23 with its captured man taken off late, 33-28 taken back, 34-29.
    for (const std::string& change :
         {Move(32, 28, 'P'), off(18) + on(18, 'B'), Move(19, 23, 'B'), Move(28, 19, 'P') + off(23), Move(14, 23, 'B'),
          off(19), Move(33, 28, 'P'), Move(28, 33, 'P'), Move(34, 29, 'P')}) {
        sequence += change;
        client.Send("320 OBJECTUPDATE " + board + ".sequence=" + sequence);
        // 300 ms between updates gives each one its own time in the trace, which the replay must
        // honour.
        std::this_thread::sleep_for(300ms);
    }
    const fs::path pdn = dir / "pdn" / (board + ".pdn");
    ASSERT_TRUE(Eventually([&] { return ReadFile(pdn).find("34-29") != std::string::npos; }, 60s)) << ReadFile(pdn);
    // Stops the server in order; the traces are read only after it has exited.
    EXPECT_EQ(server.Stop(), 0);

    std::vector<fs::path> traces;
    for (const auto& entry : fs::directory_iterator(dir / "traces")) traces.push_back(entry.path());
    // One board and one game: the take-back and the late capture must not start a second trace.
    ASSERT_EQ(traces.size(), 1u);
    // rfind with position 0 matches only at the start, so this checks that the trace's name begins
    // with the board's name and "_".
    EXPECT_EQ(traces[0].filename().string().rfind(board + "_", 0), 0u) << traces[0];
    auto options = testsupport::ChildOptions::Capturing();
    options.errors = testsupport::Stream::Discarded();
    options.workingFolder = dir.Path();
    // The replay tool runs in the scratch folder with its errors discarded, so only its standard
    // output is parsed.
    const auto replayed = testsupport::RunProgram({RUMO_REPLAY_TOOL, "--trace", traces[0].string()}, options);
    // The file's name, its PDN, and no want line to score it against.
    const std::size_t begin = replayed.output.find('\n') + 1, end = replayed.output.find("\nno want line");
    ASSERT_NE(end, std::string::npos) << replayed.output;
    const std::string text = replayed.output.substr(begin, end - begin);
    EXPECT_NE(text.find("34-29"), std::string::npos) << text;
    // The replayed PDN must appear word for word in the PDN the server wrote.
    EXPECT_NE(ReadFile(pdn).find(text), std::string::npos) << "replayed:\n" << text << "\nserver:\n" << ReadFile(pdn);
}

// The hall's own server: pairings go to the hall program and into the PDN, a PDN
// folder that cannot be written costs no game, and the web view serves the boards.
TEST_F(RumoServer, SendsPairingsKeepsGamesWithoutItsPdnFolderAndServesThemOnTheWeb) {
    // The quoted white player keeps its comma; the row's board column must pair with the board
    // named below.
    std::ofstream(dir / "pairings.csv") << "board,table,white,black,event,round\n"
                                           "pts/3:1,7,\"Vries, J. de\",A. Smit,Club match,2\n";
    // A plain file named "taken" makes "taken/pdn" impossible to create.
    std::ofstream(dir / "taken") << "a file where the PDN folder should go";
    RumoServerProcess server;
    // --http 0 lets the web view pick a free port, which Start reads from the server's output and
    // WebPort returns.
    ASSERT_TRUE(server.Start(0, {"--library", std::string(RUMO_BINARY_DIR) + "/library/librumo.so", "--db",
                                 Path("games.db"), "--pdn-dir", Path("taken/pdn"), "--pairings", Path("pairings.csv"),
                                 "--http", "0", "--http-bind", "127.0.0.1"}));
    WireClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.LogIn());
    const std::string board = "QVR_hall_USB_pts/3_1";
    client.Send("320 OBJECTUPDATE MERK.[boards]." + board);
    // Pairing data goes out as soon as the board is announced: table, then white, then black.
    EXPECT_EQ(client.Read(), "321 OBJECTUPDATE " + board + ".table=7");
    EXPECT_EQ(client.Read(), "321 OBJECTUPDATE " + board + ".whiteplayer=Vries, J. de");
    EXPECT_EQ(client.Read(), "321 OBJECTUPDATE " + board + ".blackplayer=A. Smit");
    client.Send("320 OBJECTUPDATE " + board + ".sequence=@0:" + StartCodes());
    client.Send("320 OBJECTUPDATE " + board + ".sequence=@0:" + StartCodes() + Move(32, 28, 'P') + Move(19, 23, 'B'));

    testsupport::HttpClient web("127.0.0.1", server.WebPort());
    nlohmann::json boards;
    ASSERT_TRUE(Eventually([&] {
        auto reply = web.Get("/api/boards");
        // Parsing without exceptions turns a broken or missing body into a discarded value, whose
        // is_array() is false, so the poll simply tries again.
        boards = reply ? nlohmann::json::parse(reply->body, nullptr, false) : nlohmann::json();
        return boards.is_array() && boards.size() == 1 && boards[0].value("gameRunning", false);
    }));
    EXPECT_EQ(boards[0]["name"], board);
    EXPECT_EQ(boards[0]["table"], "7");
    EXPECT_EQ(boards[0]["white"], "Vries, J. de");
    // The board's "pdn" field is a path on the same web server.
    auto pdn = web.Get(boards[0]["pdn"].get<std::string>());
    ASSERT_TRUE(pdn);
    // Event and Round come from the CSV's extra columns; Result "*" marks a game still running.
    for (const char* tag : {"[Event \"Club match\"]", "[Round \"2\"]", "[White \"Vries, J. de\"]",
                            "[Black \"A. Smit\"]", "[Result \"*\"]", "[Date \""})
        EXPECT_NE(pdn->body.find(tag), std::string::npos) << tag << "\n" << pdn->body;
    auto page = web.Get("/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("/static/hall.js"), std::string::npos);
    EXPECT_EQ(web.Get("/static/hall.js")->status, 200);
    EXPECT_EQ(web.Get("/board/nothing-here.pdn")->status, 404);

    // The event stream's first event carries every board.
    std::string stream;
    // The callback returns true to keep reading and false once an empty line ends the first
    // server-sent event.
    web.Stream("/events", [&](const std::string& data) {
        stream += data;
        return stream.find("\n\n") == std::string::npos;
    });
    // The first event's data is a JSON array, which carries every board.
    EXPECT_EQ(stream.rfind("data: [", 0), 0u) << stream;
    EXPECT_NE(stream.find(board), std::string::npos);
    // The server went on without its PDN folder.
    EXPECT_FALSE(fs::exists(dir / "taken" / "pdn"));
}

// Text that is not UTF-8, from the three places it comes from: a pairings file saved by a
// spreadsheet in Windows-1252, a hall program's statements, and a database an earlier version
// wrote. The server goes on and shows each readable.
TEST_F(RumoServer, TextThatIsNotUtf8IsReadAsWindows1252AndShownReadable) {
    // The bytes 0xFC and 0xE9 are not valid UTF-8 on their own; read as Windows-1252 they must
    // come out as the two-byte UTF-8 sequences expected below.
    std::ofstream(dir / "pairings.csv", std::ios::binary) << "board,table,white,black\r\n"
                                                             "pts/3:1,7,M\xfcller,Dupr\xe9\r\n";
    const std::vector<std::string> args = {"--library",   std::string(RUMO_BINARY_DIR) + "/library/librumo.so",
                                           "--db",        Path("games.db"),
                                           "--log",       Path("server.log"),
                                           "--http",      "0",
                                           "--http-bind", "127.0.0.1"};
    // A fresh HttpClient for each call; a failed request or a status other than 200 gives a null
    // JSON value.
    auto boards = [](RumoServerProcess& server) {
        auto reply = testsupport::HttpClient("127.0.0.1", server.WebPort()).Get("/api/boards");
        return reply && reply->status == 200 ? nlohmann::json::parse(reply->body, nullptr, false) : nlohmann::json();
    };
    // Only a board with a running game matches; otherwise the null result fails is_object().
    auto named = [](const nlohmann::json& list, const std::string& name) {
        for (const auto& board : list)
            if (board.value("name", "") == name && board.value("gameRunning", false)) return board;
        return nlohmann::json();
    };
    // The literal is split because a hex escape swallows every following hex digit, and "b" is
    // one: "\xe9b" would be a single escape.
    const std::string paired = "QVR_hall_USB_pts/3_1", strange = "QVR_hall_B\xe9"
                                                                 "b\xe9_2";
    {
        RumoServerProcess server;
        auto withPairings = args;
        withPairings.insert(withPairings.end(), {"--pairings", Path("pairings.csv")});
        ASSERT_TRUE(server.Start(0, withPairings));
        WireClient client;
        ASSERT_TRUE(client.Connect(server.Port()));
        ASSERT_TRUE(client.LogIn());
        client.Send("320 OBJECTUPDATE MERK.[boards]." + paired);
        EXPECT_EQ(client.Read(), "321 OBJECTUPDATE " + paired + ".table=7");
        EXPECT_EQ(client.Read(), "321 OBJECTUPDATE " + paired + ".whiteplayer=M\xc3\xbcller") << "sent on as UTF-8";
        EXPECT_EQ(client.Read(), "321 OBJECTUPDATE " + paired + ".blackplayer=Dupr\xc3\xa9");
        client.Send("320 OBJECTUPDATE MERK.[boards]." + strange);
        // A player's name whose bytes are not UTF-8, sent straight from the hall program's side.
        client.Send("320 OBJECTUPDATE " + strange + ".whiteplayer=J\xf6rg\x80");
        for (const std::string& board : {paired, strange})
            client.Send("320 OBJECTUPDATE " + board + ".sequence=@0:" + StartCodes() + Move(32, 28, 'P'));
        nlohmann::json list;
        ASSERT_TRUE(Eventually([&] {
            list = boards(server);
            return named(list, paired).is_object() && named(list, "QVR_hall_B\xc3\xa9"
                                                                  "b\xc3\xa9_2")
                                                          .is_object();
        })) << list.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
        EXPECT_EQ(named(list, paired)["white"], "M\xc3\xbcller");
        EXPECT_EQ(named(list, paired)["black"], "Dupr\xc3\xa9");
        EXPECT_EQ(named(list, "QVR_hall_B\xc3\xa9"
                              "b\xc3\xa9_2")["white"],
                  "J\xc3\xb6rg\xe2\x82\xac");
        // The server must still run after reading all three kinds of text.
        EXPECT_TRUE(server.Running());
        EXPECT_EQ(server.Stop(), 0);
    }
    // The log names the pairings file and says how it was read.
    EXPECT_NE(ReadFile(dir / "server.log").find("pairings.csv are not UTF-8: read as Windows-1252"), std::string::npos);

    // An earlier version stored a board's name as it came.
    sqlite3* db = nullptr;
    // Rewrites the stored name of the paired board in both tables to raw bytes cast as TEXT, the
    // way an earlier version stored a name as it came.
    ASSERT_EQ(sqlite3_open(Path("games.db").c_str(), &db), SQLITE_OK);
    for (const char* table : {"boards SET name", "games SET board"}) {
        // The ternary picks the column: "name" for boards, "board" for games.
        const std::string sql = std::string("UPDATE ") + table +
                                "=CAST(X'5156525F68616C6C5F47656EE876655F31' AS TEXT) "
                                "WHERE " +
                                (std::string(table).find("name") != std::string::npos ? "name" : "board") + "='" +
                                paired + "'";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    }
    sqlite3_close(db);
    // Restarted without pairings, so the board seen afterwards comes only from the database; the
    // test expects it listed under the UTF-8 name in geneva.
    RumoServerProcess server;
    ASSERT_TRUE(server.Start(0, args));
    const std::string geneva = "QVR_hall_Gen\xc3\xa8ve_1";
    nlohmann::json list;
    ASSERT_TRUE(Eventually([&] {
        list = boards(server);
        return named(list, geneva).is_object();
    })) << list.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto pdn = testsupport::HttpClient("127.0.0.1", server.WebPort()).Get("/games.pdn");
    ASSERT_TRUE(pdn);
    // The combined /games.pdn export must carry the same UTF-8 name in its Site tag.
    EXPECT_NE(pdn->body.find("[Site \"" + geneva + "\"]"), std::string::npos) << pdn->body;
    EXPECT_TRUE(server.Running());
}

}  // namespace
