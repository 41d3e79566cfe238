// rumo-server's public web view for broadcasts: late by the public delay in
// every answer, a PDN per round, and entity tags that spare pollers the bytes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/support/eventually.h"
#include "tests/support/http_client.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"
#include "tests/system/rumo_server_process.h"
#include "tests/system/wire_client.h"

namespace {

using namespace std::chrono_literals;
using systemtest::Move;
using systemtest::StartCodes;
using systemtest::WireClient;
using testsupport::Eventually;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each test gets its own scratch folder holding a pairings file and an empty pdn directory, plus a
// server process and a wire client logged in to it.
class PublicView : public ::testing::Test {
protected:
    void SetUp() override {
        // Two boards of bus pts/3, at addresses 1 and 2, are put in rounds 2 and 3 of the event
        // "Open"; the round tests rely on this split.
        std::ofstream(dir / "pairings.csv") << "board,table,white,black,event,round\n"
                                               "pts/3:1,1,Ann,Bob,Open,2\n"
                                               "pts/3:2,2,Cem,Dirk,Open,3\n";
        fs::create_directories(dir / "pdn");
    }

    // "--http 0" lets the server choose its web port, which WebPort() reads back. The extra
    // options go after the defaults. Returns false as soon as starting, connecting or logging in
    // fails.
    bool Start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--library",   std::string(RUMO_BINARY_DIR) + "/library/librumo.so",
                                         "--db",        (dir / "games.db").string(),
                                         "--pdn-dir",   (dir / "pdn").string(),
                                         "--pairings",  (dir / "pairings.csv").string(),
                                         "--http",      "0",
                                         "--http-bind", "127.0.0.1"};
        args.insert(args.end(), extra.begin(), extra.end());
        return server.Start(0, args) && client.Connect(server.Port()) && client.LogIn();
    }
    // Board `address` of the bus plays its first moves.
    void Play(int address, const std::string& moves) {
        // The board name keeps the "/" of the bus name, while LiveHas looks for a file name with
        // "_" in its place.
        const std::string board = "QVR_hall_USB_pts/3_" + std::to_string(address);
        // The board is announced under MERK.[boards] first. Then its sequence is replaced from
        // position 0, first with the start codes alone and then with the start codes followed by
        // the moves.
        client.Send("320 OBJECTUPDATE MERK.[boards]." + board);
        client.Send("320 OBJECTUPDATE " + board + ".sequence=@0:" + StartCodes());
        client.Send("320 OBJECTUPDATE " + board + ".sequence=@0:" + StartCodes() + moves);
    }
    // Reads the live PDN file the server writes into the pdn directory, which shows moves before
    // the public delay has passed.
    bool LiveHas(int address, const std::string& move) const {
        return testsupport::ReadFile(dir / "pdn" / ("QVR_hall_USB_pts_3_" + std::to_string(address) + ".pdn"))
                   .find(move) != std::string::npos;
    }

    testsupport::ScratchFolder dir{"public-view"};
    RumoServerProcess server;
    WireClient client;
};

TEST_F(PublicView, EveryPublicAnswerHoldsNoMoveYoungerThanTheDelay) {
    const auto delay = 6s;  // --public-delay 0.1 minutes
    ASSERT_TRUE(Start({"--public-delay", "0.1"}));
    testsupport::HttpClient web("127.0.0.1", server.WebPort());
    // The five answers are the board list, board 1's JSON, all games, round 2 (board 1's round)
    // and board 1's PDN. %2F is the percent-encoded "/" of the bus name.
    const char* answers[] = {"/api/boards", "/api/board/QVR_hall_USB_pts%2F3_1", "/games.pdn", "/round/2.pdn",
                             "/board/QVR_hall_USB_pts%2F3_1.pdn"};

    // A stream opened now follows the public view too.
    std::atomic<bool> streamed{false};
    // done makes the stream callback return false. streamedAt is written before the atomic
    // streamed is set, so the main thread reads it only after seeing streamed true.
    std::atomic<bool> done{false};
    Clock::time_point streamedAt;
    std::thread follower([&] {
        testsupport::HttpClient("127.0.0.1", server.WebPort()).Stream("/events", [&](const std::string& bytes) {
            if (!streamed && bytes.find("32-28") != std::string::npos) {
                streamedAt = Clock::now();
                streamed = true;
            }
            return !done;
        });
    });

    Play(1, Move(32, 28, 'P') + Move(19, 23, 'B'));
    // The moment is taken once the live file holds the move, so the delay is measured from a point
    // where the server surely had it.
    ASSERT_TRUE(Eventually([&] { return LiveHas(1, "32-28"); }, 60s));
    const auto live = Clock::now();
    // Until the delay has passed, no public answer shows the move.
    Clock::time_point shown[std::size(answers)];
    bool seen[std::size(answers)] = {};
    // Each answer not yet showing the move is polled every 50 ms, until all five show it or delay
    // plus 10 s (16 s) has passed.
    while (Clock::now() < live + delay + 10s &&
           !std::all_of(std::begin(seen), std::end(seen), [](bool b) { return b; })) {
        for (std::size_t i = 0; i < std::size(answers); ++i) {
            if (seen[i]) continue;
            auto reply = web.Get(answers[i]);
            if (reply && reply->body.find("32-28") != std::string::npos) {
                seen[i] = true;
                shown[i] = Clock::now();
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    for (std::size_t i = 0; i < std::size(answers); ++i) {
        EXPECT_TRUE(seen[i]) << answers[i] << ": never shown";
        // The live game had the move when it was seen in its file; the public one shows it that much later.
        if (seen[i]) {
            // 100 ms of slack allows for the live file having held the move a little before live
            // was taken.
            EXPECT_GE(shown[i] - live, delay - 100ms) << answers[i];
        }
    }
    EXPECT_TRUE(Eventually([&] { return streamed.load(); }, 10s));
    if (streamed) {
        EXPECT_GE(streamedAt - live, delay - 100ms);
    }
    done = true;
    // Stopping the server closes the stream, so the follower leaves Stream even when no further
    // bytes would arrive to let it see done.
    server.Stop();  // ends the stream
    follower.join();
}

TEST_F(PublicView, ARoundsPdnHoldsTheGamesOfThatRoundAndAnEntityTagSparesItsBytes) {
    ASSERT_TRUE(Start());
    Play(1, Move(32, 28, 'P') + Move(19, 23, 'B'));
    Play(2, Move(33, 29, 'P') + Move(18, 22, 'B'));
    // Waiting for each board's second move means both games are complete before the round files
    // are read.
    ASSERT_TRUE(Eventually([&] { return LiveHas(1, "19-23") && LiveHas(2, "18-22"); }, 60s));
    testsupport::HttpClient web("127.0.0.1", server.WebPort());

    auto second = web.Get("/round/2.pdn");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    // Round 2 must hold board 1's game (Ann against Bob) and nothing of board 2's (Cem against
    // Dirk, round 3).
    EXPECT_NE(second->body.find("[White \"Ann\"]"), std::string::npos) << second->body;
    EXPECT_NE(second->body.find("32-28"), std::string::npos);
    EXPECT_EQ(second->body.find("Cem"), std::string::npos);
    auto third = web.Get("/round/3.pdn");
    EXPECT_NE(third->body.find("[Black \"Dirk\"]"), std::string::npos) << third->body;
    EXPECT_EQ(third->body.find("Ann"), std::string::npos);
    // Round 9 has no pairing, so an empty body is expected.
    EXPECT_EQ(web.Get("/round/9.pdn")->body, "");  // a round without games is empty, not missing
    // Without the ".pdn" suffix the round path is not served.
    EXPECT_EQ(web.Get("/round/2")->status, 404);

    // A poller that sends the tag back gets 304 until the round changes.
    for (const char* target : {"/round/2.pdn", "/games.pdn", "/api/boards", "/board/QVR_hall_USB_pts%2F3_1.pdn"}) {
        auto first = web.Get(target);
        ASSERT_TRUE(first);
        const std::string tag = first->Header("etag");
        ASSERT_FALSE(tag.empty()) << target;
        auto again = web.Get(target, {{"If-None-Match", tag}});
        EXPECT_EQ(again->status, 304) << target;
        EXPECT_EQ(again->body, "") << target;
    }
    const std::string tag = web.Get("/round/2.pdn")->Header("etag");
    // Board 1's sequence is sent again with a third move, 37-32, which changes round 2's PDN.
    client.Send("320 OBJECTUPDATE QVR_hall_USB_pts/3_1.sequence=@0:" + StartCodes() + Move(32, 28, 'P') +
                Move(19, 23, 'B') + Move(37, 32, 'P'));
    // The old tag is polled until the server answers 200 with the new content.
    EXPECT_TRUE(Eventually([&] { return web.Get("/round/2.pdn", {{"If-None-Match", tag}})->status == 200; }, 60s));
}

}  // namespace
