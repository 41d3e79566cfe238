// Shapes of handling that once put a legal but wrong move into the game: the game must come out
// as played, with no setup, whether the server asks after every change or seldom.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "library/fen.h"
#include "reconstruction_fixture.h"

namespace dam::testing {
namespace {

using moves_list = std::vector<std::string>;

// One step of a hand: a square changed `delay` seconds after the step before.
struct hand_step {
    double delay;
    int square;
    char piece;
};

struct shape_case {
    const char* name;
    std::string start;
    std::vector<hand_step> steps;
    moves_list moves;
};

void PrintTo(const shape_case& c, std::ostream* out) { *out << c.name; }

// A king's move with the hand sliding along the diagonal: put down and lifted on every square
// it passes.
std::vector<hand_step> sliding_king(char king, std::initializer_list<int> route) {
    std::vector<hand_step> steps;
    const int from = *route.begin();
    const int to = *(route.end() - 1);
    steps.push_back({6.0, from, '.'});
    for (int square : route) {
        if (square == from || square == to) continue;
        steps.push_back({0.3, square, king});
        steps.push_back({0.3, square, '.'});
    }
    steps.push_back({0.4, to, king});
    return steps;
}

std::vector<hand_step> join(std::initializer_list<std::vector<hand_step>> parts) {
    std::vector<hand_step> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string board_of(const std::string& fen) { return board_printer::print(read_fen(fen)).substr(0, 50); }

std::vector<hand_step> quiet(int from, int to, char piece, double thinking = 6.0) {
    return {{thinking, from, '.'}, {0.5, to, piece}};
}

const shape_case shape_cases[] = {
    // Six quiet moves whose first two are independent of the four after them: the board's order
    // is the game's order.
    {"QuietMovesInTheOrderShown",
     kStartBoard,
     join({quiet(34, 29, 'o'), quiet(16, 21, 'x'), quiet(40, 34, 'o'), quiet(11, 16, 'x'), quiet(45, 40, 'o'),
           quiet(6, 11, 'x')}),
     {"34-29", "16-21", "40-34", "11-16", "45-40", "6-11"}},
    // 6-39 slid over 11, 17, 22, 28 and 33 is one move, and the king's next move starts on 39.
    {"KingSlidesAlongTheDiagonal",
     board_with_pieces({{6, 'O'}, {45, 'o'}, {3, 'x'}, {4, 'x'}}),
     join({sliding_king('O', {6, 11, 17, 22, 28, 33, 39}), quiet(3, 9, 'x'), quiet(39, 44, 'O')}),
     {"6-39", "3-9", "39-44"}},
    // 26x17, and the king stands on 17 while black plays 50-45; then 17-12 and 45-50. 26x12 past 17
    // explains the king's events too, but the king had arrived on 17.
    {"KingStoodWhereItsCaptureEnded",
     board_of("W:W18,K26,28,31,33:B21,44,K50"),
     {{6.0, 26, '.'},
      {0.1, 17, 'O'},
      {2.5, 50, '.'},
      {0.2, 45, 'X'},
      {1.7, 17, '.'},
      {1.1, 12, 'O'},
      {1.9, 21, '.'},
      {25.7, 45, '.'},
      {0.8, 50, 'X'},
      {2.9, 28, '.'},
      {0.9, 22, 'o'}},
     {"26x17", "50-45", "17-12", "45-50", "28-22"}},
    // Captured pieces taken off at once: the landings on 29 and 24 show only for a moment, and the
    // line that needs them is still the game.
    {"LandingsShownOnlyForAMoment",
     board_of("W:W22,25,27,28,31,32,33,35,39:B3,9,10,13,16,18,19,23,24"),
     {{6.0, 22, '.'},  {1.1, 17, 'o'},  {29.1, 24, '.'}, {0.7, 29, 'x'}, {1.4, 29, '.'}, {0.4, 33, '.'},
      {0.8, 27, '.'},  {0.1, 27, 'o'},  {0.7, 24, 'o'},  {1.6, 24, '.'}, {0.9, 19, '.'}, {0.4, 30, 'x'},
      {35.5, 23, '.'}, {0.6, 13, '.'},  {0.3, 28, '.'},  {0.6, 8, 'o'},  {23.9, 3, '.'}, {0.4, 21, 'x'},
      {1.0, 17, '.'},  {1.0, 8, '.'},   {35.2, 27, '.'}, {0.3, 27, 'o'}, {0.3, 35, '.'}, {0.4, 24, 'o'},
      {0.5, 30, '.'},  {39.6, 21, '.'}, {0.2, 26, 'x'}},
     {"22-17", "24-29", "33x24", "19x30", "28x8", "3x21", "35x24", "21-26"}},
    // 34-30 and later 30-24: the board never showed a man on 29.
    {"ManStepsTwiceOnItsOwnFile",
     kStartBoard,
     join({quiet(34, 30, 'o'), quiet(17, 21, 'x'), quiet(30, 24, 'o')}),
     {"34-30", "17-21", "30-24"}},
    // 29x18, and black takes the man off 18 at once for 13x42: the board showed 18 only for a moment,
    // but it never showed 19, which the other capture 28x19 needs.
    {"LandingTakenOffAtOnceByTheReply",
     board_of("W:W28,29,31,32,34,36,37,38,43,45,50:B2,3,4,6,8,9,11,13,16,23"),
     {{6.0, 29, '.'},
      {0.5, 18, 'o'},
      {0.8, 18, '.'},
      {0.5, 28, '.'},
      {0.5, 38, '.'},
      {0.5, 13, '.'},
      {0.5, 42, 'x'},
      {6.0, 37, '.'},
      {0.5, 23, '.'},
      {0.5, 48, 'o'},
      {0.5, 42, '.'}},
     {"29x18", "13x42", "37x48"}},
    // 21-27 (a white man touched meanwhile), and half a minute later white takes the man off 27 first
    // for 31x22: it was captured, not carried on; then the men on 27 and 21/22 are taken in turn.
    {"LandingTakenOffLaterByACapture",
     board_of("W:W25,30,31,32,33,36,37,38,39,40,42,43,44,45,46,47,48,49,50:B2,3,4,5,6,7,8,9,11,12,13,14,15,16,17,18,"
              "20,21,23"),
     join({quiet(40, 35, 'o'), {{4.6, 21, '.'}, {0.3, 37, '.'},  {0.5, 37, 'o'}, {0.9, 27, 'x'}, {35.1, 27, '.'},
                                {0.7, 31, '.'}, {1.1, 22, 'o'},  {1.5, 18, '.'}, {0.6, 27, 'x'}, {1.8, 32, '.'},
                                {0.3, 21, 'o'}, {0.8, 27, '.'},  {2.6, 16, '.'}, {0.5, 27, 'x'}, {0.3, 21, '.'},
                                {2.4, 22, '.'}, {24.8, 30, '.'}, {0.4, 30, 'o'}, {1.2, 46, '.'}, {1.0, 41, 'o'}}}),
     {"40-35", "21-27", "31x22", "18x27", "32x21", "16x27", "46-41"}},
    // Put down on 27 and carried on to 28 before the hand let go: one move 32-28.
    {"ManCarriedOnBeforeTheHandLetsGo",
     kStartBoard,
     join({{{6.0, 32, '.'}, {0.5, 27, 'o'}, {0.4, 27, '.'}, {0.3, 28, 'o'}}, quiet(19, 23, 'x')}),
     {"32-28", "19-23"}},
};

class WrongMove : public ::testing::TestWithParam<shape_case> {};

TEST_P(WrongMove, GameComesOutAsPlayed) {
    const shape_case& c = GetParam();
    for (const bool asked_at_every_change : {true, false}) {
        SCOPED_TRACE(asked_at_every_change ? "asked at every change" : "asked once at the end");
        board_feed feed(c.start);
        feed.reconstruct_on_change = asked_at_every_change;
        for (const hand_step& s : c.steps) {
            feed.time += s.delay;
            feed.change(s.square, s.piece);
        }
        feed.wait(10);
        EXPECT_EQ(feed.game.moves(), c.moves);
        EXPECT_EQ(feed.game.setups(), 1) << "only the start";
        EXPECT_TRUE(feed.game.unmatched.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Library, WrongMove, ::testing::ValuesIn(shape_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace dam::testing
