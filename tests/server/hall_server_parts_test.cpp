// The parts of rumo-server that decide about games: board texts, pairings, the
// database, and the game keeper fed with statements as hall programs send them
// (librumo loaded as the server loads it).
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "objects/tree.h"
#include "server/base/server_log.h"
#include "server/games/board_codes.h"
#include "server/games/game_keeper.h"
#include "server/games/game_store.h"
#include "server/games/hall_view.h"
#include "server/games/pairings.h"
#include "server/games/rumo_library.h"
#include "tests/server/keeper_fixture.h"

namespace {

using namespace rumoserver;
using namespace keepertest;
namespace fs = std::filesystem;

TEST(BoardCodes, SequenceValuesAndPositions) {
    struct Case {
        const char* value;
        bool sequence;
        const char* codes;
    };
    for (const Case& c : {Case{"#", false, ""}, Case{"@0:", true, ""}, Case{"@12:nB0P\r\n", true, "nB0P"},
                          Case{"@:nB", false, ""}, Case{"@1x:nB", false, ""}, Case{"nB", false, ""}}) {
        const auto parsed = ParseSequence(c.value);
        EXPECT_EQ(parsed.has_value(), c.sequence) << c.value;
        if (parsed) {
            EXPECT_EQ(parsed->codes, c.codes) << c.value;
        }
    }
    // "n" is square 1, "0" square 50; "5P0_" moves the white man from 50 to 45.
    const std::string board = PositionFromEventCodes("nB0P5P0_");
    EXPECT_EQ(board[0], 'B');
    EXPECT_EQ(board[44], 'P');
    EXPECT_EQ(board[49], '.');
    EXPECT_EQ(PositionFromEventCodes(CodesBetween(kStartPosition, board), kStartPosition), board);
    EXPECT_TRUE(HasBothSides(board));
    EXPECT_FALSE(HasBothSides(PositionFromEventCodes("0P")));
}

TEST(BoardCodes, LinesOfMovesBetweenPositions) {
    const std::string twoMoves = After(kStartPosition, {{32, 28}, {19, 23}});
    const auto line = LineBetween(kStartPosition, twoMoves, 4);
    ASSERT_TRUE(line);
    ASSERT_EQ(line->size(), 2u);
    std::string codes;
    for (const auto& move : *line) codes += CodesOfMove(move);
    EXPECT_EQ(PositionFromEventCodes(codes, kStartPosition), twoMoves);
    // A capture: 28x19 takes the man on 23.
    const std::string capture = After(twoMoves, {{28, 19}}, {23});
    const auto taken = LineBetween(twoMoves, capture, 1);
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->size(), 1u);
    EXPECT_TRUE(taken->front().is_capture());
    EXPECT_EQ(PositionFromEventCodes(CodesOfMove(taken->front()), twoMoves), capture);
    EXPECT_TRUE(LineBetween(kStartPosition, kStartPosition, 4)->empty());
    // Six plies away, as after a hall program's restart in a quick game.
    const std::string six = After(kStartPosition, {{31, 26}, {20, 24}, {34, 30}, {15, 20}, {39, 34}, {10, 15}});
    const auto far = LineBetween(kStartPosition, six, 8);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->size(), 6u);
    EXPECT_FALSE(LineBetween(kStartPosition, six, 5));
    // With black to move, white's and black's moves are not swapped.
    const std::string afterWhite = After(kStartPosition, {{31, 26}});
    const std::string both = After(afterWhite, {{19, 23}, {34, 30}});
    const auto ordered = LineBetween(afterWhite, both, 4, WhiteToMoveAfter(CodesBetween(kStartPosition, afterWhite)));
    ASSERT_TRUE(ordered);
    ASSERT_EQ(ordered->size(), 2u);
    EXPECT_EQ(ordered->front().from, 19);
    EXPECT_TRUE(WhiteToMoveAfter(""));
    // A man never walks backwards, and pieces do not come back.
    EXPECT_FALSE(LineBetween(twoMoves, kStartPosition, 4));
    EXPECT_FALSE(LineBetween(capture, twoMoves, 4));
}

// 33-28 18-22 38-33 12-18 and 32-28 18-22 38-32 12-18 leave the same squares filled; black's
// 17-22 and 12-17 would too.
const std::string kTransposed = After(kStartPosition, {{33, 28}, {18, 22}, {38, 33}, {12, 18}});

TEST(BoardCodes, CountsTheLinesThatLeadToAPosition) {
    ASSERT_EQ(After(kStartPosition, {{32, 28}, {18, 22}, {38, 32}, {12, 18}}), kTransposed);
    const std::string exchange =
        After(After(After(kStartPosition, {{32, 28}, {19, 23}}), {{28, 19}}, {23}), {{14, 23}}, {19});
    struct Case {
        const char* name;
        std::string to;
        int maxPlies;
        long budget;
        int lines;
        std::size_t length;  // of the line found
        bool sameLength, exhausted;
    };
    const std::vector<Case> cases = {
        {"one order", After(kStartPosition, {{32, 28}, {19, 23}}), 30, 40000, 1, 2, true, false},
        {"two orders", kTransposed, 30, 40000, 2, 4, true, false},
        {"two orders, white's second move to come", After(kStartPosition, {{33, 28}, {18, 22}, {38, 33}}), 30, 40000, 2,
         3, true, false},
        {"an exchange, no longer line within the plies", exchange, 4, 40000, 1, 4, false, false},
        // Lines with captures may be longer: a search that cannot rule them out says "not single".
        {"an exchange, longer lines not ruled out", exchange, 30, 2000, 2, 4, false, true},
        {"nowhere: a black man too many", "BBBBBBBBBBBBBBBBBBBBB.........PPPPPPPPPPPPPPPPPPPP", 30, 40000, 0, 0, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LineCount count = CountLines(kStartPosition, c.to, c.maxPlies, true, c.budget);
        EXPECT_EQ(count.lines, c.lines);
        ASSERT_EQ(count.line.size(), c.length);
        EXPECT_EQ(count.exhausted, c.exhausted);
        if (c.lines > 0) {
            EXPECT_EQ(count.sameLength, c.sameLength);
            std::string codes;
            for (const auto& move : count.line) codes += CodesOfMove(move);
            EXPECT_EQ(PositionFromEventCodes(codes, kStartPosition), c.to);
        }
    }
}

TEST(BoardCodes, FindsTheMovesThatEveryLineBeginsWith) {
    const std::string two = After(kStartPosition, {{32, 28}, {19, 23}});
    const std::string exchanged = After(After(two, {{28, 19}}, {23}), {{14, 23}}, {19});
    // 35-30 and 40-35 fill the same squares as 34-30 and 40-34.
    const std::string on = After(exchanged, {{35, 30}, {16, 21}, {40, 35}, {11, 16}});
    struct Case {
        const char* name;
        std::string from, to;
        long budget;
        int lines;
        std::vector<std::string> shared;
        bool exhausted;
    };
    const std::vector<Case> cases = {
        {"one line: all of it", two, exchanged, 40000, 1, {"28x19", "14x23"}, false},
        {"two orders from the first move", kStartPosition, kTransposed, 40000, 2, {}, false},
        {"a forced exchange, then two orders", two, on, 40000, 2, {"28x19", "14x23"}, false},
        {"a search that cannot tell shares nothing", two, on, 150, 2, {}, true},
        {"the same position", two, two, 40000, 1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long spent = 0;
        const SharedStart common = LinesInCommon(c.from, c.to, 8, true, c.budget, &spent);
        EXPECT_EQ(common.lines, c.lines);
        EXPECT_EQ(common.exhausted, c.exhausted);
        EXPECT_LE(spent, c.budget + 1);
        std::vector<std::string> shared;
        for (const auto& move : common.shared) shared.push_back(move.notation());
        EXPECT_EQ(shared, c.shared);
    }
}

TEST(Pairings, ReadsTheFileAndFindsBoardsByNameOrPortAndAddress) {
    Pairings pairings;
    std::string error;
    ASSERT_TRUE(pairings.Parse("board,table,white,black,event,round\n"
                               "# round one\n"
                               "\n"
                               "QVR_HALL3_serialbus_ttyUSB0_17, 4, \"Vries, J. de\", A. Smit, Club match, 1\r\n"
                               "ttyUSB1:2,5,B,C\n",
                               error))
        << error;
    const auto byName = pairings.Find("QVR_HALL3_serialbus_ttyUSB0_17");
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->table, "4");
    EXPECT_EQ(byName->white, "Vries, J. de");
    EXPECT_EQ(byName->black, "A. Smit");
    EXPECT_EQ(byName->event, "Club match");
    EXPECT_EQ(byName->round, "1");
    const auto byPort = pairings.Find("QVR_HALL3_serialbus_ttyUSB1_2");
    ASSERT_TRUE(byPort);
    EXPECT_EQ(byPort->table, "5");
    EXPECT_EQ(byPort->event, "");
    EXPECT_FALSE(pairings.Find("QVR_HALL3_serialbus_ttyUSB1_12"));
    EXPECT_FALSE(pairings.Find("QVR_HALL3_serialbus_xttyUSB1_2"));

    Pairings bad;
    EXPECT_FALSE(bad.Parse("b1,1,white\n", error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    EXPECT_FALSE(bad.Load("/nonexistent/pairings.csv", error));
}

TEST_F(Keeper, AGameBeginsAtTheStartPositionAndAgainWhenTheBoardIsSetUpAnew) {
    Report("@0:", "");
    EXPECT_FALSE(Board().gameRunning);  // an empty board is no game
    std::string codes = CodesBetween(kEmptyPosition, kStartPosition);
    Report("@0:", codes);
    ASSERT_TRUE(Board().gameRunning);
    EXPECT_EQ(Board().start, kStartPosition);
    codes += CodesBetween(kStartPosition, After(kStartPosition, {{32, 28}}));
    codes += CodesBetween(After(kStartPosition, {{32, 28}}), After(kStartPosition, {{32, 28}, {19, 23}}));
    Report("@0:", codes);
    Wait(5);
    EXPECT_EQ(Moves(), "32-28 19-23 ");
    EXPECT_TRUE(fs::exists(dir / "pdn" / "B1.pdn"));

    // Back in the start position: the game is over and a new one begins.
    codes += CodesBetween(After(kStartPosition, {{32, 28}, {19, 23}}), kStartPosition);
    Report("@0:", codes);
    Wait(5);
    EXPECT_EQ(Moves(), "");
    EXPECT_NE(view.AllGamesPdn().find("32-28"), std::string::npos);
    EXPECT_EQ(store->Games().size(), 2u);
}

TEST_F(Keeper, AGameUnderWayBeginsAtAPositionThatStoodStillWithTheSideThatMovesFromIt) {
    // 31-26 20-24 34-30, and a white man more than a game has: no moves lead there from the start.
    std::string midGame = After(kStartPosition, {{31, 26}, {20, 24}, {34, 30}});
    midGame[26] = 'P';
    // The first dump comes in pieces: a half-filled board is no game.
    std::string codes = CodesBetween(kEmptyPosition, midGame);
    Report("@0:", codes.substr(0, 20));
    Wait(1);
    Report("@0:", codes);
    Wait(2);
    EXPECT_FALSE(Board().gameRunning) << "before the stable time";
    Wait(2);
    // Black lifts a piece from the position that stood still: the game begins there with black to move.
    const std::string afterBlack = After(midGame, {{15, 20}});
    codes += CodesBetween(midGame, afterBlack);
    Report("@0:", codes);
    ASSERT_TRUE(Board().gameRunning);
    EXPECT_EQ(Board().start, midGame);
    EXPECT_FALSE(Board().whiteStarts);
    const std::string white = After(afterBlack, {{39, 34}});
    codes += CodesBetween(afterBlack, white);
    codes += CodesBetween(white, After(white, {{10, 15}}));
    Report("@0:", codes);
    Wait(5);
    EXPECT_EQ(Moves(), "15-20 39-34 10-15 ");
    EXPECT_NE(Board().pdn.find("[FEN \"B:"), std::string::npos) << Board().pdn;
    EXPECT_FALSE(Board().unexplained);
}

TEST_F(Keeper, ABoardThatStartsOverGoesOnWithItsGameWhenItsPositionFollows) {
    std::string codes = CodesBetween(kEmptyPosition, kStartPosition);
    const std::string one = After(kStartPosition, {{32, 28}});
    const std::string two = After(one, {{19, 23}});
    Report("@0:", codes);
    codes += CodesBetween(kStartPosition, one) + CodesBetween(one, two);
    Report("@0:", codes);
    Wait(4);
    ASSERT_EQ(Moves(), "32-28 19-23 ");

    struct Case {
        const char* name;
        std::string position;  // where the board stands when the hall program comes back
        std::string moves;     // the game's first moves after it
        bool sameGame;
    };
    // 28x19 14x23: an exchange made while the hall program was away.
    const std::string four = After(After(two, {{28, 19}}, {23}), {{14, 23}}, {19});
    const std::string other = After(kStartPosition, {{31, 26}, {16, 21}});  // white to move
    const std::vector<Case> cases = {
        {"the same position", two, "32-28 19-23 ", true},
        {"two moves on, captures both", four, "32-28 19-23 28x19 ", true},
        {"another game set up", other, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto games = store->Games().size();
        const auto game = Board().pdn.substr(0, 200);
        // The hall program reconnects: "#", then a new sequence that fills the board from empty.
        Report("#", "");
        Report("@0:", "");
        std::string again = CodesBetween(kEmptyPosition, c.position);
        Report("@0:", again);
        Wait(4);
        if (!c.sameGame) {
            // A game set up anew begins when white moves.
            Report("@0:", again + CodesBetween(c.position, After(c.position, {{36, 31}})));
            Wait(4);
        }
        EXPECT_EQ(Moves().substr(0, c.moves.size()), c.moves);
        EXPECT_EQ(store->Games().size(), games + (c.sameGame ? 0 : 1));
        if (c.sameGame) {
            EXPECT_EQ(Board().pdn.substr(0, 200), game);
        }
        if (c.sameGame) {
            EXPECT_EQ(Board().position, c.position);
        }
    }
}

TEST_F(Keeper, AServerStartedAgainOnItsDatabaseRebuildsTheGamesAndGoesOn) {
    const std::string two = After(kStartPosition, {{32, 28}, {19, 23}});
    std::string codes = CodesBetween(kEmptyPosition, kStartPosition);
    Report("@0:", codes);
    codes += CodesBetween(kStartPosition, two);
    Report("@0:", codes);
    Wait(4);
    const std::string pdn = Board().pdn;
    ASSERT_EQ(Moves(), "32-28 19-23 ");

    Open();  // what a killed server finds on its way up
    EXPECT_EQ(Board().pdn, pdn);
    EXPECT_TRUE(Board().gameRunning);
    // The hall program sends its whole sequence again, with moves made meanwhile.
    const std::string three = After(two, {{28, 19}}, {23});
    codes += CodesBetween(two, three) + CodesBetween(three, After(three, {{14, 23}}, {19}));
    Report("@0:", codes);
    Wait(4);
    EXPECT_EQ(Moves().substr(0, 18), "32-28 19-23 28x19 ");
    EXPECT_EQ(store->Games().size(), 1u);
}

TEST(GameStore, ADatabaseThatCannotBeOpenedIsRefusedWithItsReason) {
    Database database;
    std::string error;
    EXPECT_FALSE(database.Open("/nonexistent/folder/games.db", error));
    EXPECT_NE(error.find("/nonexistent/folder/games.db"), std::string::npos) << error;
}

TEST_F(Keeper, AGameGoesOnWhenItsHallProgramWentAwayHalfWayThroughAMove) {
    std::string codes = CodesBetween(kEmptyPosition, kStartPosition);
    Report("@0:", codes);
    const std::string one = After(kStartPosition, {{32, 28}});
    const std::string two = After(one, {{19, 23}});
    codes += CodesBetween(kStartPosition, one) + CodesBetween(one, two);
    Report("@0:", codes);
    Wait(4);
    ASSERT_EQ(Moves(), "32-28 19-23 ");
    // White lifts the man on 28 to take 28x19, and the hall program goes away.
    Report("@0:", codes + EventCode(28, '.'));
    // It comes back after 28x19 14x23 33-28.
    const std::string back = After(After(After(two, {{28, 19}}, {23}), {{14, 23}}, {19}), {{33, 28}});
    Report("#", "");
    Report("@0:", CodesBetween(kEmptyPosition, back));
    Wait(4);
    EXPECT_EQ(Moves().substr(0, 24), "32-28 19-23 28x19 14x23 ") << Board().pdn;
    EXPECT_EQ(store->Games().size(), 1u);
    EXPECT_TRUE(Board().pdn.find("/FEN") == std::string::npos) << Board().pdn;
}

TEST_F(Keeper, AGameReachedByMoreThanOneOrderBeginsWhereItWasSeenAndTheArbiterEntersItsFirstMoves) {
    // The hall program comes when four moves are played, in an order the position does not tell.
    std::string codes = CodesBetween(kEmptyPosition, kTransposed);
    Report("@0:", codes);
    Wait(1);
    ASSERT_TRUE(Board().gameRunning);
    EXPECT_EQ(Board().start, kTransposed) << "no guessed order";
    const std::string fenTag = "[FEN \"W:W28,31,32,33,34,35,36,37,39,40,41,42,43,44,45,46,47,48,49,50:B1,2,3,4,5,6,7,"
                               "8,9,10,11,13,14,15,16,17,18,19,20,22\"]";
    EXPECT_NE(Board().pdn.find(fenTag), std::string::npos) << Board().pdn;
    EXPECT_NE(Board().pdn.find("{4 plies were played before this position}"), std::string::npos) << Board().pdn;
    // The game goes on from there.
    const std::string on = After(After(kTransposed, {{31, 27}}), {{22, 31}}, {27});
    codes +=
        CodesBetween(kTransposed, After(kTransposed, {{31, 27}})) + CodesBetween(After(kTransposed, {{31, 27}}), on);
    Report("@0:", codes);
    Wait(5);
    ASSERT_EQ(Moves(), "31-27 22x31 ");
    Open();  // the comment outlives a restart
    EXPECT_NE(Board().pdn.find("{4 plies were played before this position}"), std::string::npos) << Board().pdn;

    // Wrong first moves are refused and change nothing.
    const std::string pdn = Board().pdn;
    const std::vector<std::pair<const char*, std::string>> wrong = {
        {"an illegal move", "33-28 18-22 38-34 12-18"},
        {"ends elsewhere", "32-28 19-23 38-32 14-19"},
        {"ends one move short", "33-28 18-22 38-33"},
        {"too many moves", "33-28 18-22 38-33 12-18 31-27 22x31"},
        {"a set-up position", "[FEN \"W:W31:B1\"] 31-27"},
        {"no moves", "1-1"},
        {"nothing", ""},
    };
    for (const auto& [name, moves] : wrong) {
        SCOPED_TRACE(name);
        const Correction correction = keeper->EnterMissingMoves("B1", moves);
        EXPECT_FALSE(correction.error.empty());
        EXPECT_EQ(Board().pdn, pdn);
    }
    EXPECT_FALSE(keeper->EnterMissingMoves("B2", "33-28 18-22 38-33 12-18").error.empty()) << "no such board";

    // The scoresheet's order: the game now holds it, from the start position.
    const Correction entered = keeper->EnterMissingMoves("B1", "1. 32-28 18-22 2. 38-32 12-18");
    ASSERT_EQ(entered.error, "");
    EXPECT_NE(entered.before.find("plies were played before"), std::string::npos);
    Wait(2);
    EXPECT_EQ(Moves(), "32-28 18-22 38-32 12-18 31-27 22x31 ");
    EXPECT_EQ(Board().start, kStartPosition);
    EXPECT_EQ(Board().pdn.find("played before"), std::string::npos) << Board().pdn;
    EXPECT_NE(entered.after.find("32-28"), std::string::npos) << entered.after;
    EXPECT_FALSE(keeper->EnterMissingMoves("B1", "33-28 18-22 38-33 12-18").error.empty())
        << "a game from the start holds its first moves";
    // And goes on with the board's next move.
    codes += CodesBetween(on, After(on, {{36, 27}}, {31}));
    Report("@0:", codes);
    Wait(5);
    EXPECT_EQ(Moves(), "32-28 18-22 38-32 12-18 31-27 22x31 36x27 ");
    Open();
    EXPECT_EQ(Moves(), "32-28 18-22 38-32 12-18 31-27 22x31 36x27 ");
    EXPECT_EQ(store->Games().size(), 1u);
}

TEST_F(Keeper, MovesMadeWhileTheHallProgramWasAwayInAnOrderNotKnownWaitForTheArbiter) {
    const std::string one = After(kStartPosition, {{32, 28}}), two = After(one, {{19, 23}});
    std::string codes = CodesBetween(kEmptyPosition, kStartPosition);
    Report("@0:", codes);
    codes += CodesBetween(kStartPosition, one) + CodesBetween(one, two);
    Report("@0:", codes);
    Wait(4);
    ASSERT_EQ(Moves(), "32-28 19-23 ");
    // Away for 28x19 14x23 35-30 16-21 40-35 11-16: the exchange is forced, but 34-30 and 40-34 fill
    // the same squares as 35-30 and 40-35.
    const std::string exchanged = After(After(two, {{28, 19}}, {23}), {{14, 23}}, {19});
    const std::string back = After(exchanged, {{35, 30}, {16, 21}, {40, 35}, {11, 16}});
    ASSERT_EQ(After(exchanged, {{34, 30}, {16, 21}, {40, 34}, {11, 16}}), back);
    const SharedStart common = LinesInCommon(two, back, 8, true, 40000);
    ASSERT_EQ(common.lines, 2);
    ASSERT_FALSE(common.exhausted);
    ASSERT_EQ(common.shared.size(), 2u);
    Report("#", "");
    Report("@0:", "");
    std::string again = CodesBetween(kEmptyPosition, back);
    Report("@0:", again);
    Wait(4);
    // The moves every order begins with are played; the rest waits, and the board shows it.
    EXPECT_EQ(Moves(), "32-28 19-23 28x19 14x23 ") << Board().pdn;
    EXPECT_TRUE(Board().unexplained);
    EXPECT_EQ(Board().gapFrom, exchanged);
    EXPECT_EQ(Board().gapTo, back);
    // The game goes on meanwhile: its record waits, the board's sequence keeps the moves.
    const std::string later = After(back, {{45, 40}});
    again += CodesBetween(back, later);
    Report("@0:", again);
    Wait(20);
    EXPECT_EQ(Moves(), "32-28 19-23 28x19 14x23 ") << "no guessed move, and no new game at a still position";
    EXPECT_EQ(store->Games().size(), 1u);
    Open();  // the wait outlives a restart
    Wait(5);
    EXPECT_EQ(Moves(), "32-28 19-23 28x19 14x23 ");
    EXPECT_EQ(Board().gapTo, back);

    const std::string pdn = Board().pdn;
    const std::vector<std::pair<const char*, std::string>> wrong = {
        {"an illegal move", "35-30 16-21 40-36 11-16"},    {"ends elsewhere", "35-30 16-21 40-35 21-26"},
        {"one move short", "35-30 16-21 40-35"},           {"from the start", "1. 32-28 19-23 2. 28x19 14x23"},
        {"a set-up position", "[FEN \"W:W31:B1\"] 31-27"}, {"nothing", ""},
    };
    for (const auto& [name, moves] : wrong) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(keeper->EnterMissingMoves("B1", moves).error.empty());
        EXPECT_EQ(Board().pdn, pdn);
        EXPECT_EQ(Board().gapTo, back);
    }
    // The scoresheet's order, and then what the board did since it came back.
    const Correction entered = keeper->EnterMissingMoves("B1", "3. 35-30 16-21 4. 40-35 11-16");
    ASSERT_EQ(entered.error, "");
    Wait(5);
    EXPECT_EQ(Moves(), "32-28 19-23 28x19 14x23 35-30 16-21 40-35 11-16 45-40 ") << Board().pdn;
    EXPECT_FALSE(Board().unexplained);
    EXPECT_EQ(Board().gapTo, "");
    EXPECT_NE(entered.after.find("40-35"), std::string::npos) << entered.after;
    // And follows the board's next move.
    again += CodesBetween(later, After(later, {{21, 26}}));
    Report("@0:", again);
    Wait(5);
    EXPECT_EQ(Moves(), "32-28 19-23 28x19 14x23 35-30 16-21 40-35 11-16 45-40 21-26 ") << Board().pdn;
    Open();
    EXPECT_EQ(Moves(), "32-28 19-23 28x19 14x23 35-30 16-21 40-35 11-16 45-40 21-26 ");
    EXPECT_EQ(store->Games().size(), 1u);
}

TEST_F(Keeper, AGameInAnOrderNotKnownWithBlackToMoveBeginsAfterBlacksMove) {
    const std::string three = After(kStartPosition, {{33, 28}, {18, 22}, {38, 33}});
    std::string codes = CodesBetween(kEmptyPosition, three);
    Report("@0:", codes);
    Wait(2);
    EXPECT_FALSE(Board().gameRunning) << "librumo begins with white to move";
    codes += CodesBetween(three, kTransposed);
    Report("@0:", codes);
    Wait(1);
    ASSERT_TRUE(Board().gameRunning);
    EXPECT_EQ(Board().start, kTransposed);
    EXPECT_NE(Board().pdn.find("{4 plies were played before this position}"), std::string::npos) << Board().pdn;
}

TEST_F(Keeper, AHallProgramThatSawTheStartPositionGivesTheMovesInTheOrderPlayed) {
    // Its first statement already holds the start position and four moves after it, in the order
    // that a search from the start would not take first.
    std::string position = kStartPosition, codes = CodesBetween(kEmptyPosition, kStartPosition);
    for (const auto& [from, to] : {std::pair{33, 28}, std::pair{18, 22}, std::pair{38, 33}, std::pair{12, 18}}) {
        const std::string next = After(position, {{from, to}});
        codes += CodesBetween(position, next);
        position = next;
    }
    ASSERT_EQ(position, kTransposed);
    ASSERT_EQ(CountLines(kStartPosition, kTransposed, 4, true).line.front().from, 32);
    Report("@0:", codes);
    Wait(5);
    EXPECT_EQ(Board().start, kStartPosition);
    EXPECT_EQ(Moves(), "33-28 18-22 38-33 12-18 ") << Board().pdn;
}

}  // namespace
