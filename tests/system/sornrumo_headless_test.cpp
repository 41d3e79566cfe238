// The hall program without a window, end to end: eboard-sim's bus on a
// pseudo-terminal, sornrumo reading it, rumo-server receiving the boards and
// reconstructing their games through librumo.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "componentclasses/hall_key.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/hall_results.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"
#include "tests/system/rumo_server_process.h"
#include "tests/system/sim_runner.h"
#include "tests/system/sornrumo_process.h"
#include "tools/common/pdn_reader.h"

namespace {

using testsupport::BoardObjects;
using testsupport::Eventually;
using testsupport::Played;
using testsupport::ReadFile;
using testsupport::TreeOf;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The simulator plays games from this file by index, and the test reads the same file to know
// which moves the server must reconstruct.
const std::string kGames = std::string(RUMO_GAMES_DIR) + "/book-loi20.pdn";

// Bus addresses of the board objects that carry one.
[[maybe_unused]] std::vector<std::string> BusAddresses(TAE_Root& tree) {
    // Holds only the "busadres" values that are not empty, so boards without a bus address drop
    // out.
    std::vector<std::string> addresses;
    for (TAE_Object* board : BoardObjects(tree))
        if (std::string address = board->GetValue("busadres"); !address.empty()) addresses.push_back(address);
    // Sorted so that the comparison with {"1", "2"} does not depend on the order of the boards in
    // the tree.
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

// The same run in the open and with the hall key on both sides.
class SornrumoHeadless : public ::testing::TestWithParam<bool> {};

// Starts rumo-server, eboard-sim with two boards on one bus, and headless sornrumo. It waits for
// both bus addresses and both games on the server, then expects a clean exit on SIGTERM.
TEST_P(SornrumoHeadless, PublishesABusOfBoardsAndItsGamesThenStopsOnTerm) {
#ifndef SORNRUMO
    GTEST_SKIP() << "sornrumo is not built (no Qt)";
#else
    // True runs the keyed variant, false the open one.
    const bool keyed = GetParam();
#ifdef RUMO_SANITIZED
    if (keyed) GTEST_SKIP() << "a whole-system run for the plain build only";
#endif
    // The folder stays on disk when the test fails, so tree.txt, stderr.txt and the logs can be
    // inspected.
    const testsupport::ScratchFolder dir("sornrumo-headless", testsupport::ScratchFolder::WhenFailed::Keep);
    std::vector<std::string> serverKey, programKey;
    // Both sides get the same key file path, so the server and sornrumo share one freshly made
    // key.
    if (keyed) {
        std::string error;
        ASSERT_TRUE(hallkey::WriteKeyFile((dir / "hall.key").string(), *hallkey::NewKey(), error)) << error;
        serverKey = {"--hall-key", (dir / "hall.key").string()};
        programKey = serverKey;
    }
    const fs::path logs = dir / "logs";
    // The server receives this folder as --pdn-dir and writes its reconstructed games there;
    // Played later looks in it.
    fs::create_directories(dir / "pdn");

    // Two short games of the file, so that the run stays short.
    const auto games = rumo_tools::read_pdn_file(kGames);
    // Only games that parsed without error and have at least 10 moves qualify. For example, valid
    // games at indices 0, 3 and 5 with 12, 40 and 15 moves sort to 0, 5, 3, so the 12-move and
    // 15-move games are used.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < games.size(); ++i)
        if (games[i].error.empty() && games[i].moves.size() >= 10) order.push_back(i);
    ASSERT_GE(order.size(), 2u);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return games[a].moves.size() < games[b].moves.size(); });
    const rumo_tools::PdnGame& first = games[order[0]];
    const rumo_tools::PdnGame& second = games[order[1]];

    RumoServerProcess server;
    std::vector<std::string> serverArgs = {"--tree-out", (dir / "tree.txt").string(),
                                           "--library",  std::string(RUMO_BINARY_DIR) + "/library/librumo.so",
                                           "--pdn-dir",  (dir / "pdn").string()};
    serverArgs.insert(serverArgs.end(), serverKey.begin(), serverKey.end());
    // Started with port 0; sornrumo later connects to whatever server.Port() reports.
    ASSERT_TRUE(server.Start(0, serverArgs));
    // --games takes the same two indices as first and second, and --bus 2 matches the
    // ":serialbus:2" given to sornrumo.
    systemtest::SimProcess sim({"--bus", "2", "--pdn", kGames, "--games",
                                std::to_string(order[0]) + "," + std::to_string(order[1]), "--speed", "40", "--hold",
                                "--clock", "30"});
    // Without the link in /dev/shm, sornrumo could not open sim.Port().
    ASSERT_TRUE(sim.Ready());

    std::vector<std::string> programArgs = {
        "--headless", "--log-dir", logs.string(), "--open", sim.Port() + ":serialbus:2",
        "--connect",  "--server",  "127.0.0.1",   "--port", std::to_string(server.Port())};
    programArgs.insert(programArgs.end(), programKey.begin(), programKey.end());
    testsupport::ChildProcess program(SornrumoCommand(programArgs),
                                      testsupport::ChildOptions::ErrorsIn(dir / "stderr.txt"));
    ASSERT_TRUE(program.Started());

    // The poll also ends early if sornrumo exits, and the trailing program.Running() turns that
    // early end into a failure instead of a wait of up to 180 s.
    const bool announced = Eventually(
                               [&] {
                                   // tree.txt is read afresh on each poll, because the server
                                   // rewrites it as boards arrive.
                                   return !program.Running() || BusAddresses(*TreeOf(ReadFile(dir / "tree.txt"))) ==
                                                                    std::vector<std::string>{"1", "2"};
                               },
                               180s) &&
                           program.Running();
    EXPECT_TRUE(announced) << ReadFile(dir / "tree.txt") << "\n--- sornrumo:\n" << ReadFile(dir / "stderr.txt");

    // Each board's game, move by move, in librumo's reconstruction on the server.
    const bool arrived =
        announced &&
        Eventually([&] { return !program.Running() || (Played(dir / "pdn", first) && Played(dir / "pdn", second)); },
                   400s) &&
        program.Running();
    // Only checked after the boards were announced; the same early-exit rule as above applies,
    // with up to 400 s for both games.
    EXPECT_TRUE(arrived) << "--- sornrumo:\n" << ReadFile(dir / "stderr.txt");
    if (announced) {
        const auto tree = TreeOf(ReadFile(dir / "tree.txt"));
        for (TAE_Object* board : BoardObjects(*tree)) {
            // Each board's sequence must begin with "@0:", and each must carry a client id.
            EXPECT_EQ(board->GetValue("sequence").substr(0, 3), "@0:") << board->GetPath();
            EXPECT_FALSE(board->GetValue("clientid").empty()) << board->GetPath();
        }
    }

    ASSERT_TRUE(program.Running()) << ReadFile(dir / "stderr.txt");
    // Stop returns an empty status when sornrumo has not ended within 120 s.
    const auto status = program.Stop(SIGTERM, 120s);
    ASSERT_TRUE(status) << "sornrumo did not end\n" << ReadFile(dir / "stderr.txt");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << ReadFile(dir / "stderr.txt");

    // The protocol log must hold both directions of board traffic.
    const std::string traffic = ReadFile(logs / "log_protocol.txt");
    EXPECT_NE(traffic.find(" [BOARDS] READ: "), std::string::npos);
    EXPECT_NE(traffic.find(" [BOARDS] WRITE: "), std::string::npos);
    EXPECT_TRUE(fs::exists(logs / "zuva_client_log.txt"));
#endif
}

// Names the runs "Keyed" for true and "Open" for false.
INSTANTIATE_TEST_SUITE_P(HallKey, SornrumoHeadless, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& keyed) { return keyed.param ? "Keyed" : "Open"; });

}  // namespace
