// Games played through the exported functions: moves, clocks, orientation, broken texts, refill.
#include <gtest/gtest.h>
#include <string>

#include "rumo_test_support.h"

namespace {

using rumo_test::code;
using rumo_test::game_map;
using rumo_test::reconstruct;
using rumo_test::start_fen_line;

// Reverses the characters, so the server's start text seen from the far side has the white men
// first and the black men last. A reversed board_feed sends this text.
std::string reversed_text(std::string text) { return {text.rbegin(), text.rend()}; }

// The board as the server sees it: the growing code text and the clocks in the board's order.
class board_feed {
public:
    // Only the pointer to the id is kept, so the text it points to must outlive the feed. The
    // literals used here do.
    board_feed(void* map, const char* id, bool reversed) : map_(map), id_(id), reversed_(reversed) {}

    // Sends the start position in the board's orientation, with both clocks at 1:30:00. The
    // accumulated codes are not cleared, so a board reset for a new game needs a new feed, as
    // ResetStartsAFreshGame does.
    void reset(double time) {
        const std::string position = reversed_ ? reversed_text(rumo_test::start_position) : rumo_test::start_position;
        reset_game(map_, id_, position.c_str(), time, "1:30:00", "1:30:00", "a", "b", "c", reversed_);
    }

    // Appends the code of one event and sends the whole text so far, because the library is fed
    // the growing text rather than each event alone. Clocks are given as white and black, and
    // passed in the board's order: on a reversed board, white 1:29:52 and black 1:30:00 go out as
    // 1:30:00 then 1:29:52.
    void change(int square, char piece, double time, const char* white, const char* black) {
        codes_ += code(square, piece, reversed_);
        update_game_events(map_, id_, codes_.c_str(), time, reversed_ ? black : white, reversed_ ? white : black);
    }

    const std::string& codes() const { return codes_; }

private:
    void* map_;
    const char* id_;
    bool reversed_;
    // Every code sent since construction, in order.
    std::string codes_;
};

// A board id the map has never seen still reconstructs to an empty FEN with zero clocks. It is
// reported complete, and the returned length matches the text.
TEST(Game, BoardNeverResetShowsAnEmptyBoard) {
    game_map map;
    const auto result = reconstruct(map.get(), "never reset", 5);
    EXPECT_EQ(result.text, "[FEN \"W:W:B\"] {[%clock W0:00:00 b0:00:00]}\n");
    EXPECT_EQ(result.length, static_cast<int>(result.text.size()));
    EXPECT_EQ(result.complete, 1);
}

// The parameter is the reversed flag of the board.
class Orientation : public testing::TestWithParam<bool> {};

// A move reaches the library as two events: the lift from 32, then the white man set down on 28.
// The move line carries the clocks of the last update, 1:29:50, not those of the lift. The capital
// letter in a clock comment marks the side to move.
TEST_P(Orientation, MovesCarryTheClocksOfTheirTime) {
    game_map map;
    board_feed board(map.get(), "12", GetParam());
    board.reset(10);
    // Before any event the text is only the start line.
    EXPECT_EQ(reconstruct(map.get(), "12", 11).text, start_fen_line);

    board.change(32, '_', 20, "1:29:52", "1:30:00");
    board.change(28, 'P', 21, "1:29:50", "1:30:00");
    const auto first = reconstruct(map.get(), "12", 30);
    EXPECT_EQ(first.text, start_fen_line + "  1. 32-28 {[%clock w1:29:50 B1:30:00]}");
    EXPECT_EQ(first.complete, 1);

    // Black's reply gets its own line, indented and unnumbered, and white's W is now the capital.
    board.change(19, '_', 40, "1:29:50", "1:29:45");
    board.change(23, 'B', 41, "1:29:50", "1:29:40");
    EXPECT_EQ(reconstruct(map.get(), "12", 50).text, start_fen_line + "  1. 32-28 {[%clock w1:29:50 B1:30:00]}\n"
                                                                      "     19-23 {[%clock W1:29:50 b1:29:40]}");
}

// Names the two instances Upright and Reversed instead of by index.
INSTANTIATE_TEST_SUITE_P(Game, Orientation, testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "Reversed" : "Upright"; });

// Only the lift arrived, so no move is written. The piece still in the air leaves the game marked
// incomplete.
TEST(Game, HalfMadeMoveLeavesTheGameIncomplete) {
    game_map map;
    board_feed board(map.get(), "1", false);
    board.reset(0);
    board.change(32, '_', 1, "1:29:59", "1:30:00");
    const auto result = reconstruct(map.get(), "1", 1.5);
    EXPECT_EQ(result.text, start_fen_line);
    EXPECT_EQ(result.complete, 0);
}

TEST(Game, BrokenEventSequenceIsRefusedAndTheNextTextContinues) {
    game_map map;
    board_feed board(map.get(), "3", false);
    board.reset(0);
    board.change(32, '_', 1, "1:29:59", "1:30:00");
    board.change(28, 'P', 2, "1:29:58", "1:30:00");

    testing::internal::CaptureStderr();
    // Sent directly, past the feed. Its first code names square 33 where the accepted text has 32,
    // so it does not extend the text before it and is refused.
    update_game_events(map.get(), "3", (code(33, '_') + code(28, 'P')).c_str(), 3, "1:11:11", "1:22:22");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error in rumo_game::update: event sequence does not include previous one!\n");

    // The refused call still brought the clock readings of its time.
    const auto result = reconstruct(map.get(), "3", 10);
    EXPECT_EQ(result.text, start_fen_line + "  1. 32-28 {[%clock w1:11:11 B1:22:22]}");

    // The refused call never entered the feed's own text, so that text still extends the accepted
    // one and the game continues from there.
    board.change(19, '_', 20, "1:29:58", "1:29:50");
    board.change(23, 'B', 21, "1:29:58", "1:29:49");
    EXPECT_EQ(reconstruct(map.get(), "3", 30).text, start_fen_line + "  1. 32-28 {[%clock w1:11:11 B1:22:22]}\n"
                                                                     "     19-23 {[%clock W1:29:58 b1:29:49]}");
}

// Resending exactly the accepted text is not refused. The move stays, and only its clock comment
// changes, to 1:29:40.
TEST(Game, SameTextAgainChangesOnlyTheClocks) {
    game_map map;
    board_feed board(map.get(), "4", false);
    board.reset(0);
    board.change(32, '_', 1, "1:29:59", "1:30:00");
    board.change(28, 'P', 2, "1:29:58", "1:30:00");
    update_game_events(map.get(), "4", board.codes().c_str(), 3, "1:29:40", "1:30:00");
    const auto result = reconstruct(map.get(), "4", 10);
    EXPECT_EQ(result.text, start_fen_line + "  1. 32-28 {[%clock w1:29:40 B1:30:00]}");
    EXPECT_EQ(result.complete, 1);
}

// Two ids share one map, one of them reversed, and their calls alternate. Each id reconstructs
// only its own move, and the reversed board's swapped clocks come back in white-black order.
TEST(Game, BoardsInterleaveWithoutMixing) {
    game_map map;
    board_feed white_moves(map.get(), "A", false);
    board_feed black_waits(map.get(), "B", true);
    white_moves.reset(0);
    black_waits.reset(0);
    white_moves.change(32, '_', 1, "1:29:59", "1:30:00");
    black_waits.change(31, '_', 1, "1:29:59", "1:30:00");
    white_moves.change(28, 'P', 2, "1:29:58", "1:30:00");
    black_waits.change(26, 'P', 2, "1:29:58", "1:30:00");
    EXPECT_EQ(reconstruct(map.get(), "A", 10).text, start_fen_line + "  1. 32-28 {[%clock w1:29:58 B1:30:00]}");
    EXPECT_EQ(reconstruct(map.get(), "B", 10).text, start_fen_line + "  1. 31-26 {[%clock w1:29:58 B1:30:00]}");
}

TEST(Game, ResetStartsAFreshGame) {
    game_map map;
    board_feed board(map.get(), "5", false);
    board.reset(0);
    board.change(32, '_', 1, "1:29:59", "1:30:00");
    board.change(28, 'P', 2, "1:29:58", "1:30:00");
    // Makes sure the first game really holds a move, so the later equality proves that the reset
    // dropped it.
    ASSERT_NE(reconstruct(map.get(), "5", 10).text, start_fen_line);

    // A new feed is needed because the old one would resend 32-28 as the prefix of its next text.
    board_feed again(map.get(), "5", false);
    again.reset(20);
    EXPECT_EQ(reconstruct(map.get(), "5", 21).text, start_fen_line);
    again.change(33, '_', 22, "1:29:59", "1:30:00");
    again.change(29, 'P', 23, "1:29:58", "1:30:00");
    EXPECT_EQ(reconstruct(map.get(), "5", 30).text, start_fen_line + "  1. 33-29 {[%clock w1:29:58 B1:30:00]}");
}

TEST(Game, ResetPositionAndClocksFormTheFenLine) {
    game_map map;
    // A white king on 5 and black men on 18 and 19; the library starts with white to move.
    std::string position(50, '_');
    // Index i of the text is square i+1.
    position[4] = 'p';
    position[17] = 'B';
    position[18] = 'B';
    // Only the white clock is given. With the black clock empty, no clock comment is written and
    // the FEN line ends in a blank.
    reset_game(map.get(), "6", position.c_str(), 0, "0:05:00", "", "", "", "", false);
    EXPECT_EQ(reconstruct(map.get(), "6", 1).text, "[FEN \"W:WK5:B18,19\"] \n");
}

}  // namespace

namespace {

// A game from a FEN begins with the FEN's side to move, under either orientation; with white to move
// it is the game reset_game starts from the same position.
TEST(GameFromFen, BlackMayMoveFirst) {
    // Runs both orientations in turn, each on a fresh map.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "upright");
        game_map map;
        reset_game_fen(map.get(), "5", "[FEN \"B:W32,33:B18,19\"]", 10, "0:10:00", "0:10:00", "", "", "", reversed);
        // Black is to move after this FEN, so the capital is on B.
        const std::string tag = "[FEN \"B:W32,33:B18,19\"] {[%clock w0:10:00 B0:10:00]}\n";
        EXPECT_EQ(reconstruct(map.get(), "5", 11).text, tag);
        std::string codes;
        const struct {
            int square;
            char piece;
            double time;
        } changes[] = {{19, '_', 20}, {23, 'B', 21}, {32, '_', 30}, {28, 'P', 31}};
        for (const auto& c : changes) {
            codes += code(c.square, c.piece, reversed);
            // The clocks are passed in the same order in both orientations, so on a reversed board
            // the first one is black's. The expected values below are swapped to match.
            update_game_events(map.get(), "5", codes.c_str(), c.time, "0:09:50", "0:09:40");
        }
        const auto result = reconstruct(map.get(), "5", 40);
        const char* white = reversed ? "0:09:40" : "0:09:50";
        const char* black = reversed ? "0:09:50" : "0:09:40";
        // Black's first move is written unnumbered after the FEN line, and white's following move
        // is numbered 2.
        EXPECT_EQ(result.text, tag + "     19-23 {[%clock W" + white + " b" + black + "]}\n  2. 32-28 {[%clock w" +
                                   white + " B" + black + "]}");
        EXPECT_EQ(result.complete, 1);
    }

    game_map map;
    // The standard start as a FEN: white men on 31 to 50, black men on 1 to 20.
    const std::string start_fen =
        "W:W31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50:B1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,"
        "17,18,19,20";
    reset_game_fen(map.get(), "fen", start_fen.c_str(), 10, "1:30:00", "1:30:00", "", "", "", false);
    reset_game(map.get(), "text", rumo_test::start_position.c_str(), 10, "1:30:00", "1:30:00", "", "", "", false);
    // The same move on both boards must give the same text, whether the start came as a FEN or as
    // a board text.
    for (const char* board : {"fen", "text"}) {
        update_game_events(map.get(), board, (code(32, '_') + code(28, 'P')).c_str(), 20, "1:29:50", "1:30:00");
        EXPECT_EQ(reconstruct(map.get(), board, 30).text, start_fen_line + "  1. 32-28 {[%clock w1:29:50 B1:30:00]}")
            << board;
    }
}

// A FEN that cannot be read leaves the game as it was, and says why.
TEST(GameFromFen, UnreadableFenIsRefused) {
    game_map map;
    reset_game(map.get(), "5", rumo_test::start_position.c_str(), 10, "1:30:00", "1:30:00", "", "", "", false);
    update_game_events(map.get(), "5", (code(32, '_') + code(28, 'P')).c_str(), 20, "1:29:50", "1:30:00");
    // The game before the bad FENs is the start position plus 32-28.
    const std::string before = reconstruct(map.get(), "5", 30).text;
    // Among these are a square 77 beyond the fifty squares, a side letter other than W or B, and a
    // comma where the colon before B belongs.
    for (const char* fen : {"", "B:W32,33:B18,77", "X:W32:B18", "B:W32,33,B18"}) {
        testing::internal::CaptureStderr();
        reset_game_fen(map.get(), "5", fen, 40, "0:10:00", "0:10:00", "", "", "", false);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("Error: reset_game_fen: "), std::string::npos) << fen << ": " << errors;
        EXPECT_EQ(reconstruct(map.get(), "5", 50).text, before) << fen;
    }
    testing::internal::CaptureStderr();
    // A null pointer is refused with a message of its own.
    reset_game_fen(map.get(), "5", nullptr, 40, "0:10:00", "0:10:00", "", "", "", false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: reset_game_fen: null text"), std::string::npos);
}

}  // namespace
