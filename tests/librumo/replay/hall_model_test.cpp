// The hands of rumo-replay: whatever they do, the board they leave is the game's.
#include "tools/rumo-replay/hall_model.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "library/piece.h"
#include "tools/common/pdn_reader.h"

namespace {

using replay::board_report;
using replay::hand_model;
using replay::hands;

std::vector<rumo_tools::PdnGame> games_of(const std::string& file) {
    return rumo_tools::read_pdn_file(std::string(RUMO_GAMES_DIR) + "/" + file);
}

struct hands_case {
    hand_model model;
    std::uint64_t seed;
    replay::habit_rates rates = replay::habit_rates::of(model);
};

// Every habit far more often than in any hall.
replay::habit_rates every_habit_often() {
    replay::habit_rates rates;
    rates.touch_own = rates.touch_opponent = rates.flicker = rates.wrong_square = rates.false_start = 0.5;
    rates.takeback = 0.3;
    rates.late_removal = 1;
    rates.king_slide = rates.king_two_steps = rates.kings_back_and_forth = 0.5;
    return rates;
}

class Hands : public testing::TestWithParam<hands_case> {};

// Applies every reported change to a board of its own: each change must change its square,
// and after the game (and the tidying after it) the board must hold the final position.
TEST_P(Hands, ReportsLeadThroughTheGameToItsFinalPosition) {
    hands player(GetParam().model, GetParam().seed, GetParam().rates);
    int changes = 0;
    for (const std::string file : {"wk2003.pdn", "book-sur01.pdn", "king-endgames.pdn"}) {
        for (const auto& game : games_of(file)) {
            dam::Position board = game.start;
            dam::Position played = game.start;
            auto apply = [&](const std::vector<board_report>& reports) {
                for (const board_report& report : reports) {
                    ASSERT_FALSE(report.changes.empty());
                    EXPECT_GT(report.delay, 0.0);
                    for (const auto& change : report.changes) {
                        ASSERT_TRUE(change.square >= 1 && change.square <= 50) << change.square;
                        const dam::Piece now = dam::char_piece(change.piece);
                        ASSERT_NE(board.piece(change.square), now) << "no-op change on " << change.square;
                        board.set_piece(change.square, now);
                        ++changes;
                    }
                }
            };
            player.start(game.start);
            for (const dam::Move& move : game.moves) {
                // Kings going back and forth leave the game's position as it was.
                for (const dam::Move& extra : player.back_and_forth(played)) apply(player.carry_out(extra));
                apply(player.carry_out(move));
                played.make_move(move);
            }
            apply(player.finish());
            const dam::Position final_position = game.position_after();
            for (int square = 1; square <= 50; ++square)
                ASSERT_EQ(board.piece(square), final_position.piece(square))
                    << file << " line " << game.first_line << ", square " << square;
        }
    }
    EXPECT_GT(changes, 0);
}

INSTANTIATE_TEST_SUITE_P(Replay, Hands,
                         testing::Values(hands_case{hand_model::clean, 1}, hands_case{hand_model::hall, 1},
                                         hands_case{hand_model::hall, 2}, hands_case{hand_model::hall, 77},
                                         hands_case{hand_model::clean, 3, every_habit_often()},
                                         hands_case{hand_model::hall, 4, every_habit_often()}));

// Late removal: some or all captured pieces of a move stay on the board until the opponent has
// begun, and are gone at the latest after the move after the reply.
TEST(Hands, CapturedPiecesLeftStandingComeOffWithinTwoMoves) {
    replay::habit_rates rates;
    rates.late_removal = 1;
    hands player(hand_model::clean, 9, rates);
    int late = 0, partial = 0;
    for (const auto& game : games_of("wk2003.pdn")) {
        player.start(game.start);
        std::vector<std::vector<int>> removed;  // per move, the squares emptied during it
        for (const dam::Move& move : game.moves) {
            removed.emplace_back();
            for (const auto& report : player.carry_out(move))
                for (const auto& change : report.changes)
                    if (change.piece == '.') removed.back().push_back(change.square);
        }
        removed.emplace_back();  // the tidying after the game
        for (const auto& report : player.finish())
            for (const auto& change : report.changes) removed.back().push_back(change.square);
        auto seen_in = [&](std::size_t m, int square) {
            return m < removed.size() && std::count(removed[m].begin(), removed[m].end(), square) > 0;
        };
        for (std::size_t k = 0; k < game.moves.size(); ++k) {
            const auto& captures = game.moves[k].captures;
            std::size_t left = 0;
            for (const auto& capture : captures) {
                if (seen_in(k, capture.first)) continue;
                ++left;
                EXPECT_TRUE(seen_in(k + 1, capture.first) || seen_in(k + 2, capture.first))
                    << "move " << k + 1 << ": captured piece on " << capture.first;
            }
            if (!captures.empty()) {
                EXPECT_GT(left, 0u) << "move " << k + 1 << " took all its captures off at once";
            }
            late += left > 0 ? 1 : 0;
            partial += left > 0 && left < captures.size() ? 1 : 0;
        }
    }
    EXPECT_GT(late, 50);
    EXPECT_GT(partial, 0);
}

// A takeback shows a move (the game's own or another legal one), brings the position before it back
// exactly, and only then the game's move; both kinds come up.
TEST(Hands, TakebackRestoresThePositionBeforeTheMove) {
    replay::habit_rates rates;
    rates.takeback = 1;
    hands player(hand_model::clean, 5, rates);
    int moves = 0, same_again = 0, another_first = 0;
    for (const auto& game : games_of("wk2003.pdn")) {
        player.start(game.start);
        dam::Position before = game.start;
        for (const dam::Move& move : game.moves) {
            dam::Position board = player.board();
            int first_lift = 0;
            bool restored = false;
            for (const board_report& report : player.carry_out(move)) {
                for (const auto& change : report.changes) {
                    if (first_lift == 0) first_lift = change.square;
                    board.set_piece(change.square, dam::char_piece(change.piece));
                    bool same = true;
                    for (int square = 1; square <= 50 && same; ++square)
                        same = board.piece(square) == before.piece(square);
                    restored = restored || same;
                }
            }
            ++moves;
            if (restored) ++(first_lift == move.from ? same_again : another_first);
            before.make_move(move);
        }
    }
    EXPECT_EQ(same_again + another_first, moves);
    EXPECT_GT(same_again, moves / 4);
    EXPECT_GT(another_first, moves / 4);
}

// Kings of both sides go and come back by legal moves, in endgames where both have a king, and the
// position is then the one before.
TEST(Hands, KingsGoBackAndForthByLegalMoves) {
    replay::habit_rates rates;
    rates.kings_back_and_forth = 1;
    hands player(hand_model::clean, 6, rates);
    int interludes = 0;
    for (const auto& game : games_of("king-endgames.pdn")) {
        dam::Position position = game.start;
        player.start(game.start);
        for (const dam::Move& move : game.moves) {
            const std::vector<dam::Move> extra = player.back_and_forth(position);
            if (!extra.empty()) {
                ASSERT_EQ(extra.size(), 4u);
                ++interludes;
                dam::Position after = position;
                for (std::size_t k = 0; k < extra.size(); ++k) {
                    const auto legal = after.generate_moves();
                    EXPECT_NE(std::find(legal.begin(), legal.end(), extra[k]), legal.end()) << extra[k].notation();
                    EXPECT_TRUE(dam::is_king(extra[k].piece)) << extra[k].notation();
                    EXPECT_TRUE(extra[k].captures.empty()) << extra[k].notation();
                    EXPECT_EQ(dam::is_white(extra[k].piece), (k % 2 == 0) == position.is_white_to_move());
                    after.make_move(extra[k]);
                }
                EXPECT_EQ(extra[2].from, extra[0].to);
                EXPECT_EQ(extra[2].to, extra[0].from);
                EXPECT_EQ(extra[3].from, extra[1].to);
                EXPECT_EQ(extra[3].to, extra[1].from);
                for (int square = 1; square <= 50; ++square)
                    ASSERT_EQ(after.piece(square), position.piece(square)) << square;
                EXPECT_EQ(after.is_white_to_move(), position.is_white_to_move());
            }
            player.carry_out(move);
            position.make_move(move);
        }
    }
    EXPECT_GT(interludes, 20);
    // Without kings on both sides, never.
    for (const auto& game : games_of("wk2003.pdn")) EXPECT_TRUE(player.back_and_forth(game.start).empty());
}

// A king slid along its diagonal rests on squares it passes, now and then longer than a board's quiet
// time; a king's move in two hand movements is let go once on its way.
TEST(Hands, KingsRestOnTheSquaresTheyPass) {
    for (const bool two_steps : {false, true}) {
        SCOPED_TRACE(two_steps ? "two hand movements" : "slid");
        replay::habit_rates rates;
        (two_steps ? rates.king_two_steps : rates.king_slide) = 1;
        hands player(hand_model::hall, 8, rates);
        int long_ways = 0, rests = 0, long_rests = 0;
        for (const auto& game : games_of("king-endgames.pdn")) {
            player.start(game.start);
            for (const dam::Move& move : game.moves) {
                const bool king_step = dam::is_king(move.piece) && move.captures.empty();
                const std::vector<int> way =
                    king_step ? replay::squares_between(move.from, move.to) : std::vector<int>{};
                const bool slid = !way.empty();
                int stops = 0;
                int stop = 0;
                for (const board_report& report : player.carry_out(move)) {
                    for (const auto& change : report.changes) {
                        if (!slid || change.piece != dam::piece_char(move.piece)) continue;
                        if (std::find(way.begin(), way.end(), change.square) != way.end()) {
                            ++stops;
                            stop = change.square;
                        }
                    }
                    // The delay before the king leaves a square it rested on.
                    if (stop != 0 && report.changes.front().square == stop && report.changes.front().piece == '.') {
                        ++rests;
                        long_rests += report.delay > 3.0 ? 1 : 0;
                        stop = 0;
                    }
                }
                if (!slid) continue;
                ++long_ways;
                if (two_steps) {
                    EXPECT_EQ(stops, 1) << move.notation();
                }
                EXPECT_LE(stops, static_cast<int>(way.size())) << move.notation();
            }
        }
        EXPECT_GT(long_ways, 30);
        EXPECT_GT(rests, long_ways / 2);
        EXPECT_GT(long_rests, 0);
    }
}

struct between_case {
    int from;
    int to;
    std::vector<int> squares;
};

TEST(Hands, SquaresBetweenFollowTheDiagonal) {
    const between_case cases[] = {
        {46, 5, {41, 37, 32, 28, 23, 19, 14, 10}},
        {5, 46, {10, 14, 19, 23, 28, 32, 37, 41}},
        {1, 45, {7, 12, 18, 23, 29, 34, 40}},
        {32, 28, {}},
        {32, 23, {28}},
        {50, 45, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(replay::squares_between(c.from, c.to), c.squares) << c.from << "-" << c.to;
}

}  // namespace
