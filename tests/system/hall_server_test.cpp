// rumo-server as the hall's own server, end to end: simulated buses of boards
// whose games were under way before the hall program started, sornrumo reading
// them, and the server keeping every game across a SIGKILL of itself and of
// the hall program.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "server/games/board_codes.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/http_client.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"
#include "tests/system/rumo_server_process.h"
#include "tests/system/sim_runner.h"
#include "tests/system/sornrumo_process.h"
#include "tools/common/pdn_reader.h"

namespace {

using testsupport::Eventually;

using testsupport::ReadFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kGames = std::string(RUMO_GAMES_DIR) + "/nk2003-amsterdam.pdn";
const std::string kLibrary = std::string(RUMO_BINARY_DIR) + "/library/librumo.so";

[[maybe_unused]] std::string SafeFileName(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    return name;
}

// One simulated board: the game it plays and the file the server keeps its game in.
struct PlayedBoard {
    const rumo_tools::PdnGame* game = nullptr;
    std::string fileSuffix;  // "_<port>_<address>.pdn", made safe
};

// How the server's PDN of a board stands against the game the board plays.
struct Verdict {
    bool readable = false;
    bool setup = false;
    std::string before;       // the comment on the plies played before the PDN's start
    int startPly = -1;        // the real game's ply at the PDN's start position; -1: none
    std::size_t moves = 0;    // moves in the PDN
    std::size_t inOrder = 0;  // of them, the real game's moves in the real order from the start
    bool sameEnd = false;     // the PDN ends where the real game stands after as many moves
};

[[maybe_unused]] Verdict Judge(const std::string& pdn, const rumo_tools::PdnGame& real) {
    Verdict verdict;
    verdict.setup = pdn.find("/FEN") != std::string::npos;
    const std::size_t comment = pdn.find(" plies were played before this position}");
    if (comment != std::string::npos) {
        const std::size_t open = pdn.rfind('{', comment);
        verdict.before = pdn.substr(open + 1, comment - open - 1);
    }
    const auto games = rumo_tools::read_pdn(pdn);
    if (games.size() != 1 || !games[0].error.empty()) return verdict;
    verdict.readable = true;
    const auto& kept = games[0];
    verdict.moves = kept.moves.size();
    for (std::size_t ply = 0; ply <= real.moves.size(); ++ply) {
        if (real.position_after(ply).cells != kept.start.cells) continue;
        verdict.startPly = static_cast<int>(ply);
        while (verdict.inOrder < kept.moves.size() && ply + verdict.inOrder < real.moves.size() &&
               kept.moves[verdict.inOrder] == real.moves[ply + verdict.inOrder])
            ++verdict.inOrder;
        verdict.sameEnd = ply + kept.moves.size() <= real.moves.size() &&
                          real.position_after(ply + kept.moves.size()).cells == kept.position_after().cells;
        break;
    }
    return verdict;
}

// The plies of the real game, from `from` on, that lead from the position `start` to `end` (50
// letters each); none when it never stands in both.
[[maybe_unused]] std::optional<std::pair<std::size_t, std::size_t>>
PliesBetween(const rumo_tools::PdnGame& real, const std::string& start, const std::string& end) {
    for (std::size_t first = 0; first <= real.moves.size(); ++first) {
        if (rumoserver::FromRules(real.position_after(first)) != start) continue;
        for (std::size_t last = first + 1; last <= real.moves.size(); ++last)
            if (rumoserver::FromRules(real.position_after(last)) == end) return std::pair{first, last};
    }
    return std::nullopt;
}

[[maybe_unused]] std::string FileEndingWith(const fs::path& folder, const std::string& suffix) {
    if (!fs::exists(folder)) return {};
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return entry.path().string();
    }
    return {};
}

TEST(HallServer, GamesUnderWayOutliveAKilledServerAndAKilledHallProgram) {
#ifndef SORNRUMO
    GTEST_SKIP() << "sornrumo is not built (no Qt)";
#else
#ifdef RUMO_SANITIZED
    GTEST_SKIP() << "a whole-system run for the plain build only";
#endif
    const testsupport::ScratchFolder dir("hall-server", testsupport::ScratchFolder::WhenFailed::Keep);

    // Two buses of twelve boards, each playing one of the shorter games of the file.
    constexpr int kBuses = 2, kBoardsPerBus = 12;
    const auto games = rumo_tools::read_pdn_file(kGames);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < games.size(); ++i)
        if (games[i].error.empty() && games[i].moves.size() >= 30 && games[i].tag("FEN").empty()) order.push_back(i);
    ASSERT_GE(order.size(), static_cast<std::size_t>(kBuses * kBoardsPerBus));
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return games[a].moves.size() < games[b].moves.size(); });

    std::vector<std::unique_ptr<systemtest::SimProcess>> sims;
    std::vector<PlayedBoard> boards;
    std::vector<std::string> open;
    for (int bus = 0; bus < kBuses; ++bus) {
        std::string list;
        for (int b = 0; b < kBoardsPerBus; ++b) {
            const std::size_t game = order[static_cast<std::size_t>(bus * kBoardsPerBus + b)];
            if (b) list += ',';
            list += std::to_string(game);
        }
        sims.push_back(std::make_unique<systemtest::SimProcess>(
            std::vector<std::string>{"--bus", std::to_string(kBoardsPerBus), "--pdn", kGames, "--games", list,
                                     "--speed", "4", "--clock", "90", "--seed", std::to_string(bus + 1)}));
        ASSERT_TRUE(sims.back()->Ready());
        for (int b = 0; b < kBoardsPerBus; ++b) {
            std::string suffix = "_";
            suffix.append(sims.back()->Port()).append("_").append(std::to_string(b + 1));
            boards.push_back({&games[order[static_cast<std::size_t>(bus * kBoardsPerBus + b)]],
                              SafeFileName(suffix).append(".pdn")});
        }
        open.push_back("--open");
        open.push_back(sims.back()->Port() + ":serialbus:" + std::to_string(kBoardsPerBus));
    }
    // The games are under way before the hall program starts.
    std::this_thread::sleep_for(12s);

    // An arbiter enters the moves that the board gave in an order not known.
    const std::string password = "arbiter's secret 7";
    const auto added = testsupport::RunCommand("printf '%s\\n%s\\n' \"" + password + "\" \"" + password + "\" | " +
                                               RumoServerProcess::BinaryPath() + " --db " +
                                               (dir / "games.db").string() + " --add-arbiter anna");
    ASSERT_EQ(added.status, 0) << added.output;
    std::vector<std::string> serverArgs = {"--library",   kLibrary,
                                           "--db",        (dir / "games.db").string(),
                                           "--pdn-dir",   (dir / "pdn").string(),
                                           "--log",       (dir / "server.log").string(),
                                           "--http",      "0",
                                           "--http-bind", "127.0.0.1"};
    auto server = std::make_unique<RumoServerProcess>();
    ASSERT_TRUE(server->Start(0, serverArgs));
    const int port = server->Port();
    // The web port stays across the server's restart.
    serverArgs[9] = std::to_string(server->WebPort());
    std::vector<std::string> hallArgs = {"--headless", "--log-dir", (dir / "logs").string(), "--connect", "--server",
                                         "127.0.0.1",  "--port",    std::to_string(port)};
    hallArgs.insert(hallArgs.end(), open.begin(), open.end());
    auto hall = std::make_unique<testsupport::ChildProcess>(SornrumoCommand(hallArgs),
                                                            testsupport::ChildOptions::ErrorsIn(dir / "sornrumo.err"));
    ASSERT_TRUE(hall->Started());

    auto gamesBegun = [&] {
        return std::all_of(boards.begin(), boards.end(),
                           [&](const PlayedBoard& b) { return !FileEndingWith(dir / "pdn", b.fileSuffix).empty(); });
    };
    ASSERT_TRUE(Eventually(gamesBegun, 180s, 250ms)) << ReadFile(dir / "sornrumo.err");

    // Before any outage every record is a run of its real game: the moves the server saw, and those that
    // follow from the first position seen alone; no guessed move.
    std::this_thread::sleep_for(5s);
    std::size_t seenUnderWay = 0, unsearched = 0;
    for (const PlayedBoard& b : boards) {
        const std::string file = FileEndingWith(dir / "pdn", b.fileSuffix);
        const std::string pdn = ReadFile(file);
        const Verdict v = Judge(pdn, *b.game);
        SCOPED_TRACE(file + "\n" + pdn);
        EXPECT_TRUE(v.readable);
        EXPECT_FALSE(v.setup);
        ASSERT_GE(v.startPly, 0) << "the game began at a position the board never had";
        EXPECT_EQ(v.inOrder, v.moves) << "a move the board did not play, or in another order";
        // A game begins at the start when a single line of moves leads to where it was first seen,
        // else there, saying how many plies came before when its search found lines; one whose
        // search found none within its bound began at a position that stood still, and says nothing.
        if (v.startPly > 0 && v.before.empty()) {
            ++unsearched;
        } else if (v.startPly > 0) {
            EXPECT_TRUE(v.before == std::to_string(v.startPly) ||
                        (v.before.rfind("at least ", 0) == 0 && std::stoi(v.before.substr(9)) <= v.startPly))
                << "the comment says \"" << v.before << "\", not " << v.startPly << " plies";
            ++seenUnderWay;
        } else {
            EXPECT_EQ(v.before, "");
        }
    }
    std::cout << seenUnderWay << " of " << boards.size()
              << " games begin where they were first seen, with the plies before them not known; " << unsearched
              << " at a position that stood still\n";

    // The server vanishes mid-game and comes back on its database.
    server->Kill();
    std::this_thread::sleep_for(1s);
    server = std::make_unique<RumoServerProcess>();
    ASSERT_TRUE(server->Start(port, serverArgs));

    // Then the hall program.
    std::this_thread::sleep_for(15s);
    hall->Kill();
    std::this_thread::sleep_for(2s);
    hall = std::make_unique<testsupport::ChildProcess>(SornrumoCommand(hallArgs),
                                                       testsupport::ChildOptions::ErrorsIn(dir / "sornrumo-again.err"));
    ASSERT_TRUE(hall->Started());

    // Every game is played to its end; the server's PDN then holds it from its first move on.
    auto verdictOf = [&](const PlayedBoard& b) {
        return Judge(ReadFile(FileEndingWith(dir / "pdn", b.fileSuffix)), *b.game);
    };
    // The arbiter at the console: a board whose moves made while the hall program was away came in an
    // order not known waits, and gets them from its scoresheet, the real game.
    using json = nlohmann::json;
    testsupport::HttpClient web("127.0.0.1", server->WebPort());
    std::string cookie, csrf;
    std::set<std::string> filled;
    auto enterMissingMoves = [&] {
        if (cookie.empty()) {
            const auto login =
                web.Request("POST", "/arbiter/login", testsupport::Form({{"name", "anna"}, {"password", password}}),
                            {{"Content-Type", "application/x-www-form-urlencoded"}});
            if (!login || login->status != 200) return;
            cookie = login->Header("set-cookie").substr(0, login->Header("set-cookie").find(';'));
            const auto session = web.Get("/arbiter/api/session", {{"Cookie", cookie}});
            csrf = session ? json::parse(session->body, nullptr, false).value("csrf", "") : "";
        }
        const auto boardsReply = web.Get("/arbiter/api/boards", {{"Cookie", cookie}});
        if (!boardsReply || boardsReply->status != 200) return;
        for (const json& board : json::parse(boardsReply->body, nullptr, false)) {
            const std::string name = board.value("name", ""), to = board.value("gapTo", "");
            if (to.empty()) continue;
            const std::string file = SafeFileName(name) + ".pdn";
            for (const PlayedBoard& b : boards) {
                if (file.size() < b.fileSuffix.size() ||
                    file.compare(file.size() - b.fileSuffix.size(), b.fileSuffix.size(), b.fileSuffix) != 0)
                    continue;
                const auto plies = PliesBetween(*b.game, board.value("gapFrom", ""), to);
                ASSERT_TRUE(plies) << name << " waits for moves its game never made";
                const std::vector<dam::Move> moves(b.game->moves.begin() + static_cast<std::ptrdiff_t>(plies->first),
                                                   b.game->moves.begin() + static_cast<std::ptrdiff_t>(plies->second));
                const auto entered = web.Request(
                    "POST", "/arbiter/firstmoves",
                    testsupport::Form(
                        {{"board", name},
                         {"moves", rumo_tools::write_pdn_moves(b.game->position_after(plies->first), moves)}}),
                    {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Cookie", cookie},
                     {"X-CSRF-Token", csrf}});
                ASSERT_TRUE(entered);
                EXPECT_EQ(entered->status, 200) << entered->body;
                filled.insert(name);
            }
        }
    };
    const bool finished = Eventually(
        [&] {
            enterMissingMoves();
            return std::all_of(boards.begin(), boards.end(), [&](const PlayedBoard& b) {
                const Verdict v = verdictOf(b);
                return v.startPly >= 0 && v.startPly + v.moves == b.game->moves.size() && v.sameEnd;
            });
        },
        420s, 250ms);
    EXPECT_TRUE(finished);
    std::size_t reordered = 0;
    for (const PlayedBoard& b : boards) {
        const std::string file = FileEndingWith(dir / "pdn", b.fileSuffix);
        const std::string pdn = ReadFile(file);
        const Verdict v = verdictOf(b);
        SCOPED_TRACE(file + "\n" + pdn);
        EXPECT_TRUE(v.readable);
        EXPECT_FALSE(v.setup);
        ASSERT_GE(v.startPly, 0) << "the game began at a position the board never had";
        EXPECT_TRUE(v.startPly > 0 || v.before.empty()) << v.before;
        EXPECT_EQ(v.startPly + v.moves, b.game->moves.size()) << "moves lost or made up";
        EXPECT_TRUE(v.sameEnd) << "the game ends elsewhere";
        // Moves made while the hall program was away reach the server as one change of position: where
        // more than one order leads there, the arbiter entered them.
        EXPECT_EQ(v.inOrder, v.moves) << "a move the board did not play, or in another order";
        reordered += v.moves - v.inOrder > 0 ? 1 : 0;
    }
    std::cout << filled.size() << " of " << boards.size()
              << " games waited for the arbiter's moves after the hall program was away; " << reordered
              << " give moves in another order\n";
    // One game per board: no board's game began again.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "pdn")) ++files;
    EXPECT_EQ(files, boards.size());

#endif
}

}  // namespace
