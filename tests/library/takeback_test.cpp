// Moves taken back on the board: the game goes back to the restored position and on from there,
// while kings that really go back and forth stay moves.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "reconstruction_fixture.h"

namespace dam::testing {
namespace {

using moves_list = std::vector<std::string>;

// The move's pieces go back where they stood: the mover from its landing square to its origin,
// then the captured pieces, as an arbiter or a player restores a position.
void take_back(board_feed& feed, const Move& move) {
    feed.time += 2;
    feed.lift(move.to);
    feed.time += 0.5;
    feed.place(move.from, piece_char(move.piece));
    for (const auto& [square, piece] : move.captures) {
        feed.time += 0.5;
        feed.place(square, piece_char(piece));
    }
}

// White men on 28 and 29 that can each take the black man on 23, and black men for the replies.
std::string capture_board() {
    return board_with_pieces({{28, 'o'}, {29, 'o'}, {37, 'o'}, {23, 'x'}, {4, 'x'}, {6, 'x'}});
}

std::vector<std::string> withdrawn_moves(const recording_reconstructor& game) {
    std::vector<std::string> all;
    for (const auto& line : game.withdrawn)
        for (const Move& m : line) all.push_back(m.notation());
    return all;
}

struct takeback_case {
    const char* name;
    const char* start;  // empty: the initial position
    bool reconstruct_on_change;
    // Plays the game on the board; the moves come from the reconstructed position as it stands.
    void (*play)(board_feed& feed);
    moves_list moves;
    moves_list withdrawn;
};

const takeback_case takeback_cases[] = {
    {"SameMoveAgain",
     "",
     true,
     [](board_feed& feed) {
         feed.play_cleanly(feed.legal_move("32-28"));
         feed.wait(5);
         take_back(feed, feed.game.played.back().move);
         feed.wait(5);
         feed.play_cleanly(feed.legal_move("32-28"));
         feed.play_cleanly(feed.legal_move("19-23"));
     },
     {"32-28", "19-23"},
     {"32-28"}},
    // A capture let go too early: the captured man put back, then the capture made again.
    {"SameCaptureAgain",
     "capture",
     true,
     [](board_feed& feed) {
         feed.play_cleanly(feed.legal_move("28x19"));
         feed.wait(1);
         take_back(feed, feed.game.played.back().move);
         feed.play_cleanly(feed.legal_move("28x19"));
         feed.play_cleanly(feed.legal_move("4-10"));
     },
     {"28x19", "4-10"},
     {"28x19"}},
    {"AnotherMoveFirst",
     "",
     true,
     [](board_feed& feed) {
         feed.play_cleanly(feed.legal_move("32-28"));
         feed.wait(8);
         take_back(feed, feed.game.played.back().move);
         feed.play_cleanly(feed.legal_move("33-29"));
         feed.play_cleanly(feed.legal_move("19-23"));
     },
     {"33-29", "19-23"},
     {"32-28"}},
    // The server asks only at the end: the wrong move, its takeback and the game's move all wait.
    {"AnotherMoveFirstAskedLate",
     "",
     false,
     [](board_feed& feed) {
         const Move wrong = feed.legal_move("32-28");
         feed.play_cleanly(wrong);
         feed.time += 8;
         take_back(feed, wrong);
         feed.play_cleanly(feed.legal_move("33-29"));
         feed.wait(10);
         feed.play_cleanly(feed.legal_move("19-23"));
         feed.wait(10);
     },
     {"33-29", "19-23"},
     {}},
    // An arbiter restores the position before a capture and its reply, the captured man back on 23;
    // the game goes on with the other capture.
    {"RestoredBeforeACapture",
     "capture",
     true,
     [](board_feed& feed) {
         const Move capture = feed.legal_move("28x19");
         feed.play_cleanly(capture);
         const Move reply = feed.legal_move("4-10");
         feed.play_cleanly(reply);
         feed.wait(10);
         take_back(feed, reply);
         take_back(feed, capture);
         feed.wait(10);
         feed.play_cleanly(feed.legal_move("29x18"));
         feed.play_cleanly(feed.legal_move("6-11"));
     },
     {"29x18", "6-11"},
     {"4-10", "28x19"}},
};

void PrintTo(const takeback_case& c, std::ostream* out) { *out << c.name; }

class Takeback : public ::testing::TestWithParam<takeback_case> {};

TEST_P(Takeback, GameGoesOnFromTheRestoredPosition) {
    const takeback_case& c = GetParam();
    board_feed feed(std::string(c.start) == "capture" ? capture_board() : kStartBoard);
    feed.reconstruct_on_change = c.reconstruct_on_change;
    c.play(feed);
    feed.wait(20);
    EXPECT_EQ(feed.game.moves(), c.moves);
    EXPECT_EQ(feed.game.setups(), 1) << "only the start";
    EXPECT_EQ(withdrawn_moves(feed.game), c.withdrawn);
    EXPECT_TRUE(feed.game.unmatched.empty());
}

INSTANTIATE_TEST_SUITE_P(Library, Takeback, ::testing::ValuesIn(takeback_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Two kings that go back and forth bring back an earlier position by legal moves: the side to move
// moves, so nothing is taken back. The king's owner moving it back at once is a takeback.
TEST(Takeback, KingsGoingBackAndForthStayMoves) {
    const std::string kings = board_with_pieces({{47, 'O'}, {4, 'X'}, {35, 'o'}, {16, 'x'}});
    for (const bool asked_at_every_change : {true, false}) {
        SCOPED_TRACE(asked_at_every_change ? "asked at every change" : "asked at the end");
        board_feed feed(kings);
        feed.reconstruct_on_change = asked_at_every_change;
        Position position = feed.game.position;
        for (const char* notation : {"47-38", "4-13", "38-47", "13-4"}) {
            const Move move = board_feed::find_move(position, notation);
            position.make_move(move);
            feed.play_cleanly(move);
            if (asked_at_every_change)
                feed.wait(5);
            else
                feed.time += 5;
        }
        // The last king's move, with no move after it, ends once the board has long been quiet.
        feed.wait(10);
        EXPECT_EQ(feed.game.moves(), (moves_list{"47-38", "4-13", "38-47", "13-4"}));
        EXPECT_TRUE(feed.game.withdrawn.empty());
    }

    board_feed feed(kings);
    feed.play_cleanly(feed.legal_move("47-38"));
    feed.wait(10);
    ASSERT_EQ(feed.game.moves(), moves_list{"47-38"});
    take_back(feed, feed.game.played.back().move);
    feed.wait(5);
    EXPECT_TRUE(feed.game.moves().empty());
    EXPECT_EQ(withdrawn_moves(feed.game), moves_list{"47-38"});
    feed.play_cleanly(feed.legal_move("47-42"));
    feed.wait(10);
    EXPECT_EQ(feed.game.moves(), moves_list{"47-42"});
}

}  // namespace
}  // namespace dam::testing
