/*
 * Checks that FindDraughtsMove compares two 100-cell pictures, built from maps of draughts squares
 * to piece codes, and returns the text of the legal move that turns one into the other. It returns
 * an empty string when no legal move does. One table of cases covers steps, captures, a king's
 * long move and crowning, along with changes that must be refused. A second test puts a piece on a
 * cell outside the numbered squares.
 */
#include "boards/draughts_move_finder.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "boards/board.h"
#include "tests/support/board_squares.h"

namespace QVRProjects {
namespace {

using Squares = std::map<int, int8_t>;  // draughts square (1-50) -> piece code

// Short names keep the case tables readable.
constexpr int8_t W = PieceCode::WhiteMan, B = PieceCode::BlackMan, WK = PieceCode::WhiteKing;

using testsupport::BoardCells;

// Each case gives both pictures as square maps, which BoardCells turns into the cell arrays the
// finder reads.
struct Case {
    const char* name;
    Squares before;
    Squares after;
    std::string move;  // empty: no legal move explains the change
};

TEST(DraughtsMoveFinder, NamesTheLegalMoveBetweenTwoPictures) {
    // In the "stops short" case, white could take both 28 and 19. Ending on 23 with 19 still on
    // the board is therefore refused, as is a man stepping backwards, crowning without moving, or
    // a piece simply disappearing.
    const Case cases[] = {
        {"white step", {{32, W}}, {{28, W}}, "32-28"},
        {"black step", {{19, B}}, {{24, B}}, "19-24"},
        {"capture", {{19, B}, {24, W}}, {{30, B}}, "19x30"},
        {"double capture", {{32, W}, {28, B}, {19, B}}, {{14, W}}, "32x14"},
        {"king's long move", {{46, WK}}, {{5, WK}}, "46-5"},
        {"man reaching the far row, not yet crowned", {{6, W}}, {{1, W}}, "6-1"},
        {"man reaching the far row, crowned", {{6, W}}, {{1, WK}}, "6-1"},
        {"man moving backwards", {{28, W}}, {{32, W}}, ""},
        {"capture that stops short of the most pieces", {{32, W}, {28, B}, {19, B}}, {{23, W}, {19, B}}, ""},
        {"man crowned where it stands", {{1, W}}, {{1, WK}}, ""},
        {"piece taken off", {{32, W}, {19, B}}, {{32, W}}, ""},
        {"nothing changed", {{32, W}}, {{32, W}}, ""},
        {"unknown piece code", {{32, 2}}, {{28, 2}}, ""},
    };
    for (const Case& c : cases) {
        // Each BoardCells temporary lives until the end of this full expression, so both data()
        // pointers stay valid for the whole call.
        EXPECT_EQ(FindDraughtsMove(BoardCells(c.before).data(), BoardCells(c.after).data()), c.move) << c.name;
    }
}

TEST(DraughtsMoveFinder, APieceOffTheSquaresExplainsNothing) {
    std::vector<int8_t> before = BoardCells({{32, W}});
    std::vector<int8_t> after = BoardCells({{28, W}});
    // Cell 0 belongs to no numbered square, so a piece appearing there makes the change
    // unexplained even though 32-28 alone would fit.
    after[0] = B;  // a light cell
    EXPECT_EQ(FindDraughtsMove(before.data(), after.data()), "");
}

}  // namespace
}  // namespace QVRProjects
