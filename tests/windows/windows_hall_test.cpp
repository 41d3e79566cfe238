// sornrumo.exe under wine in a hall on this machine: eboard-sim's bus of two
// boards and one board on its own cable, seen by wine as COM5 and COM6 (links
// in the prefix's dosdevices folder), rumo-server with librumo on loopback:
// rumo-server.exe with librumo.dll under wine too in one run, read from Linux.
// A Linux program: the Windows test stage runs it with the exes and the prefix
// in its environment.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <thread>

#ifdef RUMO_READS_PNG
#include <QImage>
#endif

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/hall_results.h"
#include "tests/support/http_client.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"
#include "tests/system/headless_browser.h"
#include "tests/system/rumo_server_process.h"
#include "tests/system/sim_runner.h"
#include "tests/windows/under_wine.h"
#include "tools/common/pdn_reader.h"

namespace {

using nlohmann::json;
using testsupport::BoardObjects;
using testsupport::Eventually;
using testsupport::HttpClient;
using testsupport::Played;
using testsupport::TreeOf;
using wineruns::Environment;
using wineruns::WinePath;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ReadFile;

const std::string kGames = std::string(RUMO_GAMES_DIR) + "/book-loi20.pdn";

// A simulator's pseudo-terminal as a COM port of the wine prefix.
class ComLink {
public:
    ComLink(const fs::path& prefix, const std::string& comName, const std::string& target)
        : link_(prefix / "dosdevices" / comName) {
        std::error_code ignored;
        fs::remove(link_, ignored);
        fs::create_symlink(target, link_);
    }
    ~ComLink() {
        std::error_code ignored;
        fs::remove(link_, ignored);
    }
    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;

private:
    fs::path link_;
};

// The command line that runs sornrumo.exe under wine; with a display, on a
// virtual X server of its own.
std::vector<std::string> WineCommand(std::vector<std::string> arguments, bool withDisplay = false) {
    arguments.insert(arguments.begin(),
                     {Environment("RUMO_WINE_RUN"), Environment("RUMO_WINE_PREFIX"), Environment("SORNRUMO_EXE")});
    if (withDisplay) arguments.insert(arguments.begin(), {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24"});
    return arguments;
}

class HallUnderWine : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (Environment("SORNRUMO_EXE").empty() || Environment("RUMO_WINE_PREFIX").empty())
            GTEST_SKIP() << "run by the Windows test stage, which names sornrumo.exe and the wine prefix";
    }
};

// The game's moves as PDN texts.
std::vector<std::string> MoveTexts(const rumo_tools::PdnGame& game) {
    std::vector<std::string> texts;
    for (std::size_t ply = 0; ply < game.moves.size(); ++ply)
        texts.push_back(rumo_tools::pdn_move_text(game.position_after(ply), game.moves[ply]));
    return texts;
}

const std::string kPassword = "arbiter 7";

// The hall's web view, read from Linux.
class WebView {
public:
    explicit WebView(int port) : port_(port) {}
    json Boards() const {
        const auto reply = HttpClient("127.0.0.1", port_).Get("/api/boards");
        return reply && reply->status == 200 ? json::parse(reply->body, nullptr, false) : json::array();
    }
    // The moves of every game of the view's PDN; a game that does not begin at the start position
    // or holds a move that is not legal shows as empty.
    std::vector<std::vector<std::string>> Games() const {
        std::vector<std::vector<std::string>> games;
        const auto reply = HttpClient("127.0.0.1", port_).Get("/games.pdn");
        if (!reply || reply->status != 200) return games;
        for (const auto& game : rumo_tools::read_pdn(reply->body))
            games.push_back(game.start == dam::initial_position() && game.error.empty() ? MoveTexts(game)
                                                                                        : std::vector<std::string>{});
        return games;
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int port_;
};

// Whether the view holds exactly these games: each of them whole from the start, nothing more.
::testing::AssertionResult HoldsExactly(const WebView& view, std::vector<std::vector<std::string>> expected) {
    auto shown = view.Games();
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    if (shown == expected) return ::testing::AssertionSuccess();
    auto result = ::testing::AssertionFailure() << "the web view's PDN holds " << shown.size() << " games:";
    for (const auto& game : shown) result << "\n  " << game.size() << " plies" << (game.empty() ? "" : ": " + game[0]);
    return result;
}

// The three shortest games of the file with ten moves or more, none of them
// starting like another (the file holds games twice): each board's game must
// be told from the others in the server's PDN.
std::vector<std::size_t> ShortGames(const std::vector<rumo_tools::PdnGame>& games) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < games.size(); ++i)
        if (games[i].error.empty() && games[i].moves.size() >= 10) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return games[a].moves.size() < games[b].moves.size(); });
    std::vector<std::size_t> chosen;
    std::vector<std::vector<std::string>> openings;
    for (std::size_t i : order) {
        auto texts = MoveTexts(games[i]);
        texts.resize(6);
        if (std::find(openings.begin(), openings.end(), texts) != openings.end()) continue;
        openings.push_back(texts);
        chosen.push_back(i);
        if (chosen.size() == 3) break;
    }
    return chosen;
}

// With the parameter set, the bus's cable is pulled for a few seconds in the middle of the games.
TEST_P(HallUnderWine, BusAndSingleBoardReachTheServerWithEveryMove) {
    const bool pullCable = GetParam();
    const testsupport::ScratchFolder dir(pullCable ? "sornrumo-wine-pull" : "sornrumo-wine",
                                         testsupport::ScratchFolder::WhenFailed::Keep);
    fs::create_directories(dir / "pdn");
    const fs::path prefix = Environment("RUMO_WINE_PREFIX");

    const auto games = rumo_tools::read_pdn_file(kGames);
    const auto order = ShortGames(games);
    ASSERT_EQ(order.size(), 3u);

    // With the cable in place, the server is rumo-server.exe under wine with its web view; it has an
    // arbiter added from the command line.
    const bool windowsServer = !pullCable;
    const fs::path database = dir / "rumo-server.db";
    RumoServerProcess server;
    std::vector<std::string> serverArguments;
    if (windowsServer) {
        ASSERT_FALSE(Environment("RUMO_SERVER_EXE").empty() || Environment("RUMO_LIBRARY_DLL").empty())
            << "the Windows test stage names rumo-server.exe and librumo.dll";
        server.launcher = {Environment("RUMO_WINE_RUN"), Environment("RUMO_WINE_PREFIX")};
        server.program = Environment("RUMO_SERVER_EXE");
        const auto added = testsupport::RunCommand(
            "printf '%s\\n%s\\n' '" + kPassword + "' '" + kPassword + "' | '" + Environment("RUMO_WINE_RUN") + "' '" +
            prefix.string() + "' '" + server.program + "' --db '" + WinePath(database) + "' --add-arbiter anna");
        ASSERT_EQ(added.status, 0) << added.output;
        serverArguments = {"--db",        WinePath(database),
                           "--tree-out",  WinePath(dir / "tree.txt"),
                           "--library",   "Z:" + Environment("RUMO_LIBRARY_DLL"),
                           "--pdn-dir",   WinePath(dir / "pdn"),
                           "--http",      "0",
                           "--http-bind", "127.0.0.1"};
    } else {
        // A database of this run's own: the server continues the games it holds.
        serverArguments = {"--db",       database.string(),
                           "--tree-out", (dir / "tree.txt").string(),
                           "--library",  std::string(RUMO_BINARY_DIR) + "/library/librumo.so",
                           "--pdn-dir",  (dir / "pdn").string()};
    }
    ASSERT_TRUE(server.Start(0, serverArguments));
    std::vector<std::string> busArguments{"--bus",   "2",
                                          "--pdn",   kGames,
                                          "--games", std::to_string(order[0]) + "," + std::to_string(order[1]),
                                          "--speed", pullCable ? "4" : "40",
                                          "--hold",  "--clock",
                                          "30"};
    systemtest::SimProcess bus(busArguments);
    systemtest::SimProcess single(
        {"--single", "--pdn", kGames, "--games", std::to_string(order[2]), "--speed", "40", "--hold", "--clock", "30"});
    ASSERT_TRUE(bus.Ready());
    ASSERT_TRUE(single.Ready());
    ComLink com5(prefix, "com5", "/dev/" + bus.Port());
    ComLink com6(prefix, "com6", "/dev/" + single.Port());

    testsupport::ChildProcess program(WineCommand({"--headless", "--yes", "--log-dir", (dir / "logs").string(),
                                                   "--open", "COM5:serialbus:2", "--open", "COM6:serial", "--connect",
                                                   "--server", "127.0.0.1", "--port", std::to_string(server.Port())}),
                                      testsupport::ChildOptions::ErrorsIn(dir / "stderr.txt"));
    ASSERT_TRUE(program.Started());

    const bool announced =
        Eventually(
            [&] {
                if (!program.Running()) return true;
                const auto tree = TreeOf(ReadFile(dir / "tree.txt"));
                const auto boards = BoardObjects(*tree);
                return boards.size() == 3 && std::all_of(boards.begin(), boards.end(), [](TAE_Object* board) {
                           return board->GetValue("sequence").rfind("@0:", 0) == 0 &&
                                  !board->GetValue("clientid").empty();
                       });
            },
            180s, 200ms) &&
        program.Running();
    EXPECT_TRUE(announced) << ReadFile(dir / "tree.txt") << "\n--- sornrumo.exe:\n" << ReadFile(dir / "stderr.txt");
    bool busGamesDoneAtPlugIn = false;
    if (pullCable && announced) {
        // The bus goes silent while its games go on; back on the cable, its
        // boards are found again and the rest of their moves arrive.
        bus.PullCable();
        std::this_thread::sleep_for(5s);
        busGamesDoneAtPlugIn = Played(dir / "pdn", games[order[0]]) && Played(dir / "pdn", games[order[1]]);
        bus.PlugIn();
    }

    const bool arrived =
        announced &&
        Eventually(
            [&] {
                return !program.Running() || std::all_of(order.begin(), order.end(),
                                                         [&](std::size_t g) { return Played(dir / "pdn", games[g]); });
            },
            400s, 200ms) &&
        program.Running();
    EXPECT_TRUE(arrived) << "--- sornrumo.exe:\n" << ReadFile(dir / "stderr.txt");
    if (pullCable) {
        // So the rest of the bus's moves came after the cable was back.
        EXPECT_FALSE(busGamesDoneAtPlugIn) << "the bus's games ended before the cable was back";
    }
    if (announced) {
        const auto tree = TreeOf(ReadFile(dir / "tree.txt"));
        std::vector<std::string> addresses;
        for (TAE_Object* board : BoardObjects(*tree)) addresses.push_back(board->GetValue("busadres"));
        std::sort(addresses.begin(), addresses.end());
        EXPECT_NE(std::find(addresses.begin(), addresses.end(), "1"), addresses.end());
        EXPECT_NE(std::find(addresses.begin(), addresses.end(), "2"), addresses.end());
    }

    // Ctrl+C: wine hands SIGINT to the console program as a Ctrl+C event.
    ASSERT_TRUE(program.Running()) << ReadFile(dir / "stderr.txt");
    const auto status = program.Stop(SIGINT, 120s);
    ASSERT_TRUE(status) << "sornrumo.exe did not end\n" << ReadFile(dir / "stderr.txt");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << ReadFile(dir / "stderr.txt");
    const std::string traffic = ReadFile(dir / "logs" / "log_protocol.txt");
    EXPECT_NE(traffic.find(" [BOARDS] READ: "), std::string::npos);
    if (!windowsServer || !arrived) return;

    // The web view of rumo-server.exe, read from Linux: every board's game exact.
    std::vector<std::vector<std::string>> expected;
    for (std::size_t g : order) expected.push_back(MoveTexts(games[g]));
    EXPECT_TRUE(HoldsExactly(WebView(server.WebPort()), expected));
    ASSERT_EQ(WebView(server.WebPort()).Boards().size(), 3u);

    // Killed and started again on its database: nothing lost.
    server.Kill();
    ASSERT_TRUE(server.Start(0, serverArguments));
    const WebView view(server.WebPort());
    EXPECT_TRUE(HoldsExactly(view, expected)) << "after a kill and a restart";
    const json boards = view.Boards();
    ASSERT_EQ(boards.size(), 3u);

    if (!HeadlessBrowser::Available()) GTEST_SKIP() << "chromium is not installed: the browser's part is left out";
    // The hall page in a browser shows every board's position as the server holds it.
    HeadlessBrowser browser;
    ASSERT_TRUE(browser.Open(view.Url() + "/"));
    for (const json& board : boards) {
        const std::string shown =
            "[...document.querySelectorAll('.card')].find(c => c.dataset.name === " + json(board["name"]).dump() +
            ")?.querySelector('.diagram').shown";
        EXPECT_TRUE(Eventually([&] { return browser.Evaluate(shown) == board["position"]; }, 30s))
            << board["name"] << ": " << browser.Evaluate(shown);
    }
    // The arbiter added on the command line logs in to the console and sets a result there.
    HeadlessBrowser console;
    ASSERT_TRUE(console.Open(view.Url() + "/arbiter"));
    auto is = [&](const std::string& expression) {
        return Eventually([&] { return console.Evaluate(expression) == json(true); }, 30s);
    };
    // Its script is ready once it has warned that the password goes in clear (plain HTTP).
    ASSERT_TRUE(is("location.pathname === '/arbiter/login' && !document.getElementById('clear').hidden"));
    console.Evaluate("(() => { const f = document.getElementById('login'); f.name.value = 'anna'; f.password.value = " +
                     json(kPassword).dump() + "; f.requestSubmit(); })()");
    ASSERT_TRUE(is("location.pathname === '/arbiter' && document.querySelectorAll('.card').length === 3"))
        << console.Evaluate("location.pathname + ' ' + document.querySelectorAll('.card').length + ' ' + "
                            "document.body.innerText.slice(0, 300)");
    const std::string name = boards[0]["name"];
    const std::string card =
        "document.querySelector('.card[data-name=' + JSON.stringify(" + json(name).dump() + ") + ']')";
    console.Evaluate("(() => { const card = " + card +
                     "; card.querySelector('.result-choice').value = '0-2';"
                     " card.querySelectorAll('.controls button')[0].click(); })()");
    EXPECT_TRUE(Eventually(
        [&] {
            for (const json& board : view.Boards())
                if (board.value("name", "") == name) return board.value("result", "") == "0-2";
            return false;
        },
        30s))
        << view.Boards().dump();
}

// The window under Xvfb on the overview, once the boards of the bus and the
// single cable have been found and their packet rates counted: the picture
// has the window's designed size and a green rate cell for every board.
TEST(WindowUnderWine, PicturesTheOverviewWithItsBoards) {
    if (Environment("SORNRUMO_EXE").empty() || Environment("RUMO_WINE_PREFIX").empty())
        GTEST_SKIP() << "run by the Windows test stage, which names sornrumo.exe and the wine prefix";
#ifndef RUMO_READS_PNG
    GTEST_SKIP() << "the picture is read with Qt, which this build lacks";
#else
    const testsupport::ScratchFolder dir("sornrumo-wine-window", testsupport::ScratchFolder::WhenFailed::Keep);
    const fs::path prefix = Environment("RUMO_WINE_PREFIX");
    systemtest::SimProcess bus({"--bus", "2", "--pdn", kGames, "--speed", "5"});
    systemtest::SimProcess single({"--single", "--pdn", kGames, "--games", "3", "--speed", "5"});
    ASSERT_TRUE(bus.Ready());
    ASSERT_TRUE(single.Ready());
    ComLink com5(prefix, "com5", "/dev/" + bus.Port());
    ComLink com6(prefix, "com6", "/dev/" + single.Port());
    // Wine's desktop belongs to the prefix's server and gets the display of the
    // program that starts it: wait until the server of earlier programs is gone.
    auto wineserver = testsupport::ChildOptions::Capturing();
    wineserver.environment = {"WINEPREFIX=" + prefix.string()};
    const auto serverGone = testsupport::RunProgram({"wineserver", "-w"}, wineserver, 5min);
    ASSERT_EQ(serverGone.status, 0) << serverGone.output;
    const fs::path picture = dir / "window.png";
    // The bus finds its boards within a few seconds; packet rates show from the fifth.
    testsupport::ChildProcess program(
        WineCommand({"--log-dir", (dir / "logs").string(), "--open", "COM5:serialbus:2", "--open", "COM6:serial",
                     "--page", "overview", "--screenshot", picture.string(), "--screenshot-after", "12"},
                    true),
        testsupport::ChildOptions::ErrorsIn(dir / "stderr.txt"));
    ASSERT_TRUE(program.Started());
    const auto status = program.Wait(180s);
    ASSERT_TRUE(status) << ReadFile(dir / "stderr.txt");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << ReadFile(dir / "stderr.txt");
    const QImage image(QString::fromStdString(picture.string()));
    ASSERT_FALSE(image.isNull());
    // The designed client area: wine draws at 96 dots per inch.
    EXPECT_EQ(image.size(), QSize(785, 235));
    // Colours without alpha: a picture of the screen may carry none.
    const auto rgb = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; };
    // The first column right of its numbers, top to bottom: one green rate
    // cell per board, none else.
    const int x = 48;
    std::vector<int> greenRuns;
    bool inRun = false;
    for (int y = 0; y < image.height(); ++y) {
        const bool green = rgb(x, y) == 0x008000u;
        if (green && !inRun) greenRuns.push_back(0);
        if (green) ++greenRuns.back();
        inRun = green;
    }
    ASSERT_EQ(greenRuns.size(), 3u) << "picture: " << picture.string();
    for (int height : greenRuns) EXPECT_GE(height, 8);
    // Below the rows, the empty list is white.
    EXPECT_EQ(rgb(image.width() / 2, image.height() / 2 + 40), 0xFFFFFFu);
#endif
}

INSTANTIATE_TEST_SUITE_P(CableInPlace, HallUnderWine, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(CablePulled, HallUnderWine, ::testing::Values(true));

}  // namespace
