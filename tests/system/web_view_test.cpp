// rumo-server's web view in a real browser (headless chromium): simulated
// boards read by sornrumo appear on the hall page, their moves follow there
// live, and a board's page steps through its game.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/http_client.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"
#include "tests/system/headless_browser.h"
#include "tests/system/rumo_server_process.h"
#include "tests/system/sim_runner.h"
#include "tests/system/sornrumo_process.h"

namespace {

using testsupport::Eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Produces a JSON string literal, which is also a valid JavaScript string literal. A name such as
// a"b becomes "a\"b", so it can be placed inside evaluated scripts.
[[maybe_unused]] std::string Quoted(const std::string& text) { return json(text).dump(); }

// A board name as a part of a URL path.
[[maybe_unused]] std::string Encoded(const std::string& name) {
    // Percent-encodes every byte except letters, digits, '-', '_' and '.'. A space (0x20) becomes
    // %20 and the byte 0xC3 becomes %C3. The unsigned char keeps c >> 4 within 0..15.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Starts server, simulator and sornrumo, then checks the hall page for two live cards, the board
// page's stepping, and the PDN downloads.
TEST(WebView, ShowsTheBoardsLiveAndStepsThroughAGame) {
#ifndef SORNRUMO
    GTEST_SKIP() << "sornrumo is not built (no Qt)";
#else
#ifdef RUMO_SANITIZED
    GTEST_SKIP() << "a whole-system run for the plain build only";
#endif
    // Skips rather than fails on machines without the browser.
    if (!HeadlessBrowser::Available()) GTEST_SKIP() << "chromium is not installed";
    const testsupport::ScratchFolder scratch{"web-view", testsupport::ScratchFolder::WhenFailed::Keep};
    const fs::path dir = scratch.Path();

    RumoServerProcess server;
    // --http 0 is followed by a check that a real web port was reported.
    ASSERT_TRUE(server.Start(0, {"--library", std::string(RUMO_BINARY_DIR) + "/library/librumo.so", "--db",
                                 (dir / "games.db").string(), "--http", "0", "--http-bind", "127.0.0.1"}));
    ASSERT_GT(server.WebPort(), 0);
    systemtest::SimProcess sim({"--bus", "2", "--pdn", std::string(RUMO_GAMES_DIR) + "/wk2003.pdn", "--games", "1,2",
                                "--speed", "20", "--hold", "--clock", "90"});
    ASSERT_TRUE(sim.Ready());
    testsupport::ChildProcess hall(
        SornrumoCommand({"--headless", "--log-dir", (dir / "logs").string(), "--open", sim.Port() + ":serialbus:2",
                         "--connect", "--server", "127.0.0.1", "--port", std::to_string(server.Port())}),
        testsupport::ChildOptions::ErrorsIn(dir / "sornrumo.err"));
    ASSERT_TRUE(hall.Started());

    testsupport::HttpClient api("127.0.0.1", server.WebPort());
    // A missing reply or a non-200 status gives an empty array, so the size check below simply
    // keeps polling.
    auto boards = [&] {
        auto reply = api.Get("/api/boards");
        return reply && reply->status == 200 ? json::parse(reply->body, nullptr, false) : json::array();
    };
    ASSERT_TRUE(Eventually([&] { return boards().size() == 2; }, 120s));

    HeadlessBrowser browser;
    ASSERT_TRUE(browser.Open("http://127.0.0.1:" + std::to_string(server.WebPort()) + "/"));
    EXPECT_TRUE(Eventually([&] { return browser.Evaluate("document.querySelectorAll('.card').length") == 2; }, 60s));

    // Every change the server takes in reaches the open page without a reload.
    const std::string name = boards()[0]["name"];
    const std::string shown = "[...document.querySelectorAll('.card')].find(c => c.dataset.name === " + Quoted(name) +
                              ").querySelector('.diagram').shown";
    std::string last = boards()[0]["position"];
    double slowest = 0;
    // Five times in turn, this waits for the server's position to change, then times how long the
    // page takes to show it; slowest keeps the largest delay in seconds.
    for (int change = 0; change < 5; ++change) {
        std::string now;
        ASSERT_TRUE(Eventually(
            [&] {
                for (const auto& board : boards())
                    if (board["name"] == name) now = board["position"];
                return now != last;
            },
            60s));
        const auto seen = std::chrono::steady_clock::now();
        // The board may move on meanwhile; the page must show what the server holds.
        EXPECT_TRUE(Eventually(
            [&] {
                // The server is reread on every poll and "now" is updated, because the board can
                // move on before the page catches up.
                const json page = browser.Evaluate(shown);
                for (const auto& board : boards())
                    if (board["name"] == name) now = board["position"];
                return page == now;
            },
            10s))
            << now;
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - seen).count());
        last = now;
    }
    std::cout << "slowest change from the server's API to the page: " << slowest << " s\n";
    browser.Screenshot(dir / "hall.png");

    // The board's page steps through the game.
    ASSERT_TRUE(Eventually(
        [&] {
            // Waits for at least three moves so that positions 0 to 2 exist for the stepping
            // below. A reply without moveCount counts as 0.
            auto reply = api.Get("/api/board/" + Encoded(name));
            return reply && json::parse(reply->body, nullptr, false).value("moveCount", 0) >= 3;
        },
        120s));
    browser.Evaluate("location.href = '/board/' + encodeURIComponent(" + Quoted(name) + ")");
    ASSERT_TRUE(
        Eventually([&] { return browser.Evaluate("document.querySelectorAll('#moves span').length") >= 3; }, 30s));
    // The game is read once after the page has loaded; only its start and first three positions
    // are compared, and those stay fixed as the game goes on.
    const json game = json::parse(api.Get("/api/board/" + Encoded(name))->body);
    auto diagram = [&] { return browser.Evaluate("document.getElementById('diagram').shown"); };
    // "first" shows the start, each "forward" advances one entry in positions and "back" returns
    // one. A move span with data-ply="2" shows positions[2].
    browser.Evaluate("document.getElementById('first').click()");
    EXPECT_EQ(diagram(), game["start"]);
    browser.Evaluate("document.getElementById('forward').click()");
    EXPECT_EQ(diagram(), game["positions"][0]);
    browser.Evaluate("document.getElementById('forward').click()");
    EXPECT_EQ(diagram(), game["positions"][1]);
    browser.Evaluate("document.getElementById('back').click()");
    EXPECT_EQ(diagram(), game["positions"][0]);
    browser.Evaluate("document.querySelector('#moves span[data-ply=\"2\"]').click()");
    EXPECT_EQ(diagram(), game["positions"][2]);
    browser.Screenshot(dir / "board.png");

    // The game as PDN, alone and among all.
    auto pdn = api.Get(json::parse(api.Get("/api/boards")->body)[0]["pdn"].get<std::string>());
    ASSERT_TRUE(pdn);
    EXPECT_EQ(pdn->status, 200);
    EXPECT_NE(pdn->body.find("[FEN "), std::string::npos);
    auto all = api.Get("/games.pdn");
    ASSERT_TRUE(all);
    // The 60 characters beginning at "[FEN " in the single game must appear in the collection of
    // all games.
    EXPECT_NE(all->body.find(pdn->body.substr(pdn->body.find("[FEN "), 60)), std::string::npos);

    std::cout << "screenshots: " << (dir / "hall.png") << " " << (dir / "board.png") << "\n";
#endif
}

}  // namespace
