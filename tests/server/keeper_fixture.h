#pragma once
// The game keeper with librumo loaded as the server loads it, a database in a folder of
// its own, a view and a clock the test moves; and positions made by moving pieces.
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "objects/tree.h"
#include "server/base/database.h"
#include "server/base/server_log.h"
#include "server/games/board_codes.h"
#include "server/games/game_keeper.h"
#include "server/games/game_store.h"
#include "server/games/hall_view.h"
#include "server/games/rumo_library.h"
#include "tests/support/board_positions.h"
#include "tests/support/scratch_folder.h"

namespace keepertest {

using namespace rumoserver;
namespace fs = std::filesystem;
using testsupport::After;

// The keeper with librumo, a database, a view and a clock of its own.
class Keeper : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(library.Load(RUMO_LIBRARY_FILE, error)) << error;
        Open();
        tree.Apply("MERK.[boards].B1");
    }
    void TearDown() override {
        keeper.reset();
        store.reset();
        database.reset();
    }
    // Opens the database and the keeper, as a server started anew does.
    void Open() {
        keeper.reset();
        store.reset();
        database = std::make_unique<rumoserver::Database>();
        std::string error;
        ASSERT_TRUE(database->Open((dir / "games.db").string(), error)) << error;
        store = std::make_unique<GameStore>(*database);
        ASSERT_TRUE(store->Open(error)) << error;
        KeeperSettings settings;
        settings.pdnDir = (dir / "pdn").string();
        settings.clock = [this] { return now; };
        keeper = std::make_unique<GameKeeper>(log, library, store.get(), &view, rounds, settings);
        keeper->Restore();
    }
    void Send(const std::string& statement) {
        tree.Apply(statement);
        keeper->OnStatement(tree, statement);
    }
    // A board reporting its squares from an empty board ("@n:" and the codes).
    void Report(const std::string& head, const std::string& codes) { Send("B1.sequence=" + head + codes + "\r\n"); }
    void Wait(double seconds) {
        for (double t = 0; t < seconds; t += 0.5) {
            now += 0.5;
            keeper->Refresh();
        }
    }
    BoardView Board() { return view.Board("B1").value_or(BoardView{}); }
    std::string Moves() {
        std::string text;
        for (const auto& move : Board().moves) text += move + " ";
        return text;
    }

    testsupport::ScratchFolder dir{"hall-keeper"};
    ServerLog log;
    RumoLibrary library;
    std::unique_ptr<rumoserver::Database> database;
    std::unique_ptr<GameStore> store;
    HallView view;
    std::unique_ptr<GameKeeper> keeper;
    TAE_Root tree;
    double now = 1'800'000'000;
    const Rounds* rounds = nullptr;  // set before Open() to tag games with rounds
};

}  // namespace keepertest
