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
