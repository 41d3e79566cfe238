/*
 * Tests of the board-event layer: how events relate by square, colour and direction, how two
 * 50-square board texts turn into events, how an event history indexes events and keeps one board
 * per event, and how server piece letters, position texts and event codes become board characters
 * and squares. Boards are strings with square n at index n - 1, 'x'/'X' and 'o'/'O' for pieces and
 * '.' for empty.
 */
#include "library/event.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

#include "library/event_codes.h"
#include "library/event_history.h"

namespace dam {
namespace {

const std::string kStart = "xxxxxxxxxxxxxxxxxxxx..........oooooooooooooooooooo";

// Replaces the character of the 1-based square; square 1 keeps an empty prefix and replaces index
// 0.
std::string with_square(const std::string& board, int square, char c) {
    return board.substr(0, square - 1) + c + board.substr(square);
}

// Matching needs the same square, colour and direction; opposite needs the same square and colour
// with opposite directions; man or king and the last field do not matter.
TEST(EventRelations, ColourSquareAndDirectionDecide) {
    struct Case {
        event a, b;
        bool matching, opposite;
    } cases[] = {
        {{23, 'x', true, 0}, {23, 'X', true, 5}, true, false},  // a man and a king share a colour
        {{23, 'x', true, 0}, {23, 'x', false, 0}, false, true},  {{23, 'o', false, 0}, {23, 'O', true, 0}, false, true},
        {{23, 'o', true, 0}, {23, 'x', false, 0}, false, false},  // colours differ
        {{23, 'o', true, 0}, {24, 'o', false, 0}, false, false},  // squares differ
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matching_event(c.a, c.b), c.matching) << c.a.square << c.a.piece << " " << c.b.piece;
        EXPECT_EQ(opposite_event(c.a, c.b), c.opposite) << c.a.square << c.a.piece << " " << c.b.piece;
    }
}

TEST(ComputeEvents, ChangedSquaresInOrderWithRemovalBeforePlacement) {
    // Squares 19, 28 and 32 change; the events come in square order, and the piece changing on 19
    // gives a removal before the placement.
    std::string after = with_square(with_square(with_square(kStart, 32, '.'), 28, 'o'), 19, 'O');
    auto events = compute_events(kStart, after, 7.5);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].square, 19);
    EXPECT_TRUE(events[0].removed);
    EXPECT_EQ(events[0].piece, 'x');
    EXPECT_EQ(events[1].square, 19);
    EXPECT_FALSE(events[1].removed);
    EXPECT_EQ(events[1].piece, 'O');
    EXPECT_EQ(events[2].square, 28);
    EXPECT_FALSE(events[2].removed);
    EXPECT_EQ(events[3].square, 32);
    EXPECT_TRUE(events[3].removed);
    for (const auto& e : events) EXPECT_EQ(e.time, 7.5);
}

TEST(ComputeEvents, NonPieceCharactersAndShortTextsReadAsEmpty) {
    // '-' is no piece, so nothing changes; squares beyond a short text read as empty, so "o"
    // against 50 empties gives one removal on square 1.
    EXPECT_TRUE(compute_events(std::string(50, '.'), std::string(50, '-'), 0).empty());
    auto events = compute_events("o", std::string(50, '.'), 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].square, 1);
    EXPECT_TRUE(events[0].removed);
}

TEST(EventHistory, EveryEventGetsItsIndexAndItsOwnBoard) {
    event_history history;
    // The spaces, the line break and the side letter do not reach the stored board.
    history.insert_position(" " + kStart.substr(0, 25) + " \n" + kStart.substr(25) + " W");
    ASSERT_EQ(history.boards.size(), 1u);
    EXPECT_EQ(history.boards[0], kStart);

    // The same squares with a side letter added make no events and no new board.
    EXPECT_TRUE(history.add_position(kStart + "B", 1.0).empty());
    EXPECT_EQ(history.boards.size(), 1u);

    std::string moved = with_square(with_square(kStart, 32, '.'), 28, 'o');
    // Two events get indices 0 and 1, each with its own board; the placement on 28 comes first in
    // square order, so board 1 shows only it.
    auto added = history.add_position(moved, 2.0);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].index, 0);
    EXPECT_EQ(added[1].index, 1);
    ASSERT_EQ(history.boards.size(), 3u);
    EXPECT_EQ(history.boards[1], with_square(kStart, 28, 'o'));  // only the first change
    EXPECT_EQ(history.boards[2], moved);

    // Indices go on from the history's event count.
    auto next = history.add_position(with_square(moved, 19, '.'), 3.0);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].index, 2);
    EXPECT_EQ(history.events.size(), 3u);
    EXPECT_EQ(history.boards.size(), 4u);
}

TEST(RemoveIndices, KeepsOrderOfTheRest) {
    std::vector<int> list{10, 11, 12, 13, 14};
    // The index 9 past the end is ignored.
    EXPECT_EQ(remove_indices(list, {0, 3, 9}), (std::vector<int>{11, 12, 14}));
    EXPECT_EQ(remove_indices(list, {}), list);
}

TEST(ServerTexts, PieceLettersMapToBoardCharacters) {
    // Characters other than the four piece letters, even '.' and 'x', become empty squares.
    EXPECT_EQ(rumo2position("PBpb_.x"), "oxOX...");
    EXPECT_EQ(rumo2piece('P'), 'o');
    EXPECT_EQ(rumo2piece('_'), '.');
}

TEST(ServerTexts, PositionTextFollowsOrientation) {
    // With the flag set the expected board is the plain one read from the other end; 49 characters
    // instead of 50 are refused.
    std::string server = "B" + std::string(48, '_') + "P";
    EXPECT_EQ(server_position_to_board(server, false), "x" + std::string(48, '.') + "o");
    EXPECT_EQ(server_position_to_board(server, true), "o" + std::string(48, '.') + "x");
    EXPECT_THROW(server_position_to_board(std::string(49, 'P'), false), std::invalid_argument);
}

TEST(EventCodes, SquareCharactersAndOrientation) {
    struct Case {
        char code;
        int plain, reversed;
    } cases[] = {
        {'0', 50, 1}, {'9', 41, 10}, {'A', 40, 11}, {'Z', 15, 36}, {'a', 14, 37}, {'n', 1, 50},
    };
    for (const auto& c : cases) {
        // Codes come as a square character followed by a piece letter.
        auto changes = decode_event_codes(std::string{c.code, 'P'}, false);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].square, c.plain) << c.code;
        EXPECT_EQ(changes[0].piece, 'o');
        EXPECT_EQ(decode_event_codes(std::string{c.code, 'b'}, true)[0].square, c.reversed) << c.code;
    }
}

TEST(EventCodes, PiecesEmptiesAndALoneLastCharacter) {
    // Five pairs and a lone '7': the lone character still gives a change, an empty on square 50 -
    // 7 = 43.
    auto changes = decode_event_codes("0PZBnpab3_7", false);
    ASSERT_EQ(changes.size(), 6u);
    const char pieces[] = {'o', 'x', 'O', 'X', '.', '.'};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(changes[i].piece, pieces[i]) << i;
    EXPECT_EQ(changes[5].square, 43);
    EXPECT_TRUE(decode_event_codes("", false).empty());
}

TEST(EventCodes, OutOfRangeSquareCharactersAreRefused) {
    // Square characters outside '0'..'9', 'A'..'Z' and 'a'..'n' are refused, also in a later pair,
    // as a lone last character or as a byte above 0x7f.
    for (const char* codes : {"wB", "0PoP", "/P", "[P", "0P~", "0P\x80P"})
        EXPECT_THROW(decode_event_codes(codes, false), std::invalid_argument) << codes;
}

}  // namespace
}  // namespace dam
