// The hall as the public sees it with a delay: every board as it stood then,
// its game and its clocks alike, and what is older than the delay let go.
#include "server/games/hall_view.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace rumoserver;
using namespace std::chrono_literals;

BoardView Board(const std::string& name, std::vector<std::string> moves, const std::string& clock) {
    BoardView board;
    board.name = name;
    board.gameRunning = true;
    board.moves = std::move(moves);
    board.positions.resize(board.moves.size(), std::string(50, '.'));
    board.pdn = "[Round \"1\"]\n1. " + (board.moves.empty() ? std::string() : board.moves[0]) + " *\n";
    board.clockWhite = clock;
    return board;
}

TEST(DelayedHall, ShowsEveryBoardAsItStoodThenAndNothingNewer) {
    HallView hall;
    hall.KeepHistory(50ms);
    const auto before = HallView::Clock::now();
    std::this_thread::sleep_for(2ms);
    hall.Publish(Board("B1", {}, "1:30"));
    std::this_thread::sleep_for(5ms);
    const auto first = HallView::Clock::now();
    std::this_thread::sleep_for(5ms);
    hall.Publish(Board("B1", {"32-28"}, "1:29"));
    hall.Publish(Board("B1", {"32-28"}, "1:28"));  // a clock alone
    hall.Publish(Board("B2", {"33-29"}, "1:30"));
    const auto second = HallView::Clock::now();

    EXPECT_TRUE(hall.BoardsAt(before).empty());  // nothing was published yet
    auto then = hall.BoardsAt(first);
    ASSERT_EQ(then.size(), 1u);
    EXPECT_TRUE(then[0].moves.empty());
    EXPECT_EQ(then[0].clockWhite, "1:30");
    EXPECT_EQ(hall.GamesPdnAt(first, nullptr).find("32-28"), std::string::npos);
    EXPECT_FALSE(hall.BoardAt(first, "B2"));
    EXPECT_LT(hall.VersionAt(first), hall.VersionAt(second));

    auto now = hall.BoardsAt(second);
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].moves, std::vector<std::string>{"32-28"});
    EXPECT_EQ(now[0].clockWhite, "1:28");
    EXPECT_NE(hall.GamesPdnAt(second, nullptr).find("32-28"), std::string::npos);
    const std::string round = "1";
    EXPECT_NE(hall.GamesPdnAt(second, &round).find("33-29"), std::string::npos);

    // Long after, the newest of what is older than the delay is still shown.
    std::this_thread::sleep_for(60ms);
    hall.Publish(Board("B1", {"32-28", "19-23"}, "1:20"));
    EXPECT_EQ(hall.BoardAt(second, "B1")->clockWhite, "1:28");
    DelayedView late(hall, 50ms);
    EXPECT_EQ(late.Board("B1")->moves.size(), 1u);
    EXPECT_EQ(hall.Board("B1")->moves.size(), 2u);  // the live view is not late
}

TEST(PdnTags, AreReadFromTheBeginningOfALine) {
    const std::string pdn = "[Event \"x\"] {[Round \"9\"]}\n[Round \"3\"]\n1. 32-28 *\n";
    EXPECT_EQ(PdnTag(pdn, "Round"), "3");
    EXPECT_EQ(PdnTag(pdn, "White"), "");
}

}  // namespace

namespace {

// A clock statement many times a second, as a hall of boards sends them.
TEST(DelayedHall, KeepsAboutOneStateABoardASecondWithinItsByteCap) {
    HallView hall;
    std::vector<std::string> full;
    hall.KeepHistory(1h, HallView::kHistoryBytes, [&](const std::string& message) { full.push_back(message); });
    const auto before = HallView::Clock::now();
    std::vector<std::string> moves;
    const std::string kNames[] = {"B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9"};
    for (int i = 0; i < 20000; ++i) {
        if (i % 1000 == 0) moves.push_back("32-28");
        hall.Publish(Board(kNames[i % 10], moves, std::to_string(i)));
    }
    // Two a board (its first and its newest), and one more for each second the loop took.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(HallView::Clock::now() - before).count();
    EXPECT_LE(hall.HistoryStates(), 10u * static_cast<std::size_t>(2 + seconds));
    EXPECT_LT(hall.HistoryBytes(), 64u * 1024);
    EXPECT_TRUE(full.empty());
    // Each board's newest state is kept, at its own time.
    const auto now = HallView::Clock::now();
    EXPECT_EQ(hall.BoardAt(now, "B9")->clockWhite, "19999");
    EXPECT_EQ(hall.BoardAt(now, "B9")->moves.size(), moves.size());
    EXPECT_EQ(hall.BoardAt(before, "B9"), std::nullopt);

    // Past the byte cap the newest state gives way to the next even a second apart, and the log is told once.
    HallView capped;
    capped.KeepHistory(1h, 1, [&](const std::string& message) { full.push_back(message); });
    HallView spaced;
    spaced.KeepHistory(1h);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) std::this_thread::sleep_for(1100ms);
        for (HallView* view : {&capped, &spaced}) view->Publish(Board("B1", {"32-28"}, std::to_string(i)));
    }
    EXPECT_EQ(spaced.HistoryStates(), 3u);
    EXPECT_EQ(capped.HistoryStates(), 1u) << "only the newest, which nobody saw yet";
    EXPECT_EQ(capped.Board("B1")->clockWhite, "2");
    EXPECT_EQ(full.size(), 1u);
    if (!full.empty()) {
        EXPECT_NE(full[0].find("full"), std::string::npos) << full[0];
    }
}

}  // namespace
