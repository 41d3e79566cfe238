// The ways players really handle pieces, each tried on positions from real
// games: the reconstruction must still give exactly the moves played.
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <vector>

#include "real_games_support.h"
#include "reconstruction_fixture.h"

namespace dam::testing {
namespace {

constexpr double kStep = 0.5;  // seconds between the square changes of one move

// The squares a king passes between `from` and `to` on a diagonal.
std::vector<int> squares_between(int from, int to) {
    // Squares are numbered 1 to 50, five per row; `column` gives the position across all ten
    // files, so even rows start one file in. Square 1 is row 0, column 1, and square 6 is row 1,
    // column 0.
    auto row = [](int s) { return (s - 1) / 5; };
    auto column = [&row](int s) { return 2 * ((s - 1) % 5) + (row(s) % 2 == 0 ? 1 : 0); };
    auto square_at = [](int r, int c) { return r * 5 + c / 2 + 1; };
    // Only rows end the loop, so `to` must lie on a diagonal from `from`. For 46 to 28: row 9,
    // column 0 to row 5, column 4, so dr is -1, dc is +1, and the loop yields 41, 37, 32.
    const int dr = row(to) > row(from) ? 1 : -1;
    const int dc = column(to) > column(from) ? 1 : -1;
    std::vector<int> between;
    for (int r = row(from) + dr, c = column(from) + dc; r != row(to); r += dr, c += dc)
        between.push_back(square_at(r, c));
    return between;
}

// The captures are copied, so reversing them leaves the move untouched. Each captured square is
// lifted one step after the one before, in capture order or reversed.
void lift_captures(board_feed& feed, const Move& move, bool reversed = false) {
    auto captures = move.captures;
    if (reversed) std::reverse(captures.begin(), captures.end());
    for (const auto& capture : captures) {
        feed.time += kStep;
        feed.lift(capture.first);
    }
}

// Each helper moves the clock on before it reports, so successive changes are always kStep apart.
void step_lift(board_feed& feed, int square) {
    feed.time += kStep;
    feed.lift(square);
}

void step_place(board_feed& feed, int square, char piece) {
    feed.time += kStep;
    feed.place(square, piece);
}

// The move to show and the moves of the game after it.
using moves_ahead = std::span<const Move>;

// A way of showing a move on the board. It may also show some of the moves
// after it, and returns how many moves it showed.
using handling = std::function<std::size_t(board_feed&, moves_ahead moves)>;

// `applies` sees the moves from the candidate ply onward and says whether this handling can be
// shown there. `show` feeds the square changes and returns how many plies it used.
struct handling_case {
    const char* name;
    std::function<bool(moves_ahead moves)> applies;
    handling show;
};

// The lifted piece put down and the captured pieces taken off, as a careful
// player does, but only those captured pieces that `take_off` lets through.
void show_move(board_feed& feed, const Move& m, const std::function<bool(int square)>& take_off = nullptr) {
    // With no `take_off`, every captured piece is lifted. A predicate that always returns false
    // leaves them all standing for a later handling to remove.
    step_lift(feed, m.from);
    step_place(feed, m.to, piece_char(m.result));
    for (const auto& capture : m.captures)
        if (!take_off || take_off(capture.first)) step_lift(feed, capture.first);
}

// None of the moves puts a piece down on a square captured by `capture`:
// its captured pieces may stay on the board meanwhile.
bool leaves_captured_squares_free(const Move& capture, moves_ahead later) {
    // A later move that lands on, or hops through, a square whose captured piece may still stand
    // could not be shown on the board. Such a capture is refused for the late-removal handlings.
    for (const Move& m : later)
        for (const auto& c : capture.captures)
            if (m.to == c.first || std::find(m.via.begin(), m.via.end(), c.first) != m.via.end()) return false;
    return true;
}

// A multiple capture followed by `count` further moves that leave its
// captured squares free. (One piece left standing was explained before.)
bool capture_with_moves_after(moves_ahead moves, std::size_t count) {
    // `size() > count` makes sure the capture and `count` moves after it exist. For a count of 2
    // this needs three moves and checks moves[1] and moves[2].
    return moves.size() > count && moves[0].captures.size() >= 2 &&
           leaves_captured_squares_free(moves[0], moves.subspan(1, count));
}

// A piece of the given colour that none of the moves touches.
int untouched_piece(const board_feed& feed, bool white, const Move& m) {
    // Returns the lowest-numbered piece of that colour away from the move's from, to and captured
    // squares. It returns 0 when there is none, and callers then skip the extra handling.
    for (int s = 1; s <= 50; ++s) {
        const char c = feed.board[s - 1];
        if (c == '.' || is_white_piece(c) != white || s == m.from || s == m.to) continue;
        bool captured = false;
        for (const auto& capture : m.captures) captured = captured || capture.first == s;
        if (!captured) return s;
    }
    return 0;
}

// The squares diagonally next to a square.
std::vector<int> neighbours(int square) {
    auto row = [](int s) { return (s - 1) / 5; };
    auto column = [&row](int s) { return 2 * ((s - 1) % 5) + (row(s) % 2 == 0 ? 1 : 0); };
    std::vector<int> out;
    // At the board edge some of the four diagonal steps fall off and are dropped. Square 1, row 0,
    // column 1, gives only 6 and 7.
    for (int dr : {-1, 1})
        for (int dc : {-1, 1}) {
            const int r = row(square) + dr, c = column(square) + dc;
            // Turns a row and column back into a square number, as `square_at` does in
            // `squares_between`.
            if (r >= 0 && r < 10 && c >= 0 && c < 10) out.push_back(r * 5 + c / 2 + 1);
        }
    return out;
}

// Each entry is tried on up to 25 positions by the first test. Entries returning more than 1 also
// play the moves that follow the messy one.
const handling_case kHandlings[] = {
    {"captured pieces removed before the mover is placed", [](moves_ahead ms) { return ms[0].is_capture(); },
     [](board_feed& feed, moves_ahead ms) {
         // The mover stays in hand while its captures are lifted, so for a moment the board shows
         // neither the mover nor the captured pieces.
         step_lift(feed, ms[0].from);
         lift_captures(feed, ms[0]);
         step_place(feed, ms[0].to, piece_char(ms[0].result));
         return std::size_t{1};
     }},
    {"captured pieces removed in reverse order", [](moves_ahead ms) { return ms[0].captures.size() >= 2; },
     [](board_feed& feed, moves_ahead ms) {
         step_lift(feed, ms[0].from);
         step_place(feed, ms[0].to, piece_char(ms[0].result));
         lift_captures(feed, ms[0], true);
         return std::size_t{1};
     }},
    {"captured pieces removed late, during the opponent's reply",
     [](moves_ahead ms) { return capture_with_moves_after(ms, 1); },
     [](board_feed& feed, moves_ahead ms) {
         // The captured pieces stay put while the mover lands. After a two-second pause the
         // opponent lifts its piece, then the old captures go, then the reply lands.
         show_move(feed, ms[0], [](int) { return false; });
         feed.time += 2;
         step_lift(feed, ms[1].from);
         lift_captures(feed, ms[0]);
         step_place(feed, ms[1].to, piece_char(ms[1].result));
         lift_captures(feed, ms[1]);
         return std::size_t{2};
     }},
    {"captured pieces removed late, after the opponent's reply",
     [](moves_ahead ms) { return capture_with_moves_after(ms, 1); },
     [](board_feed& feed, moves_ahead ms) {
         // The reply is played in full before the captured pieces of the first move are lifted,
         // last-captured first.
         show_move(feed, ms[0], [](int) { return false; });
         feed.play_cleanly(ms[1]);
         feed.time += 3;
         lift_captures(feed, ms[0], true);
         return std::size_t{2};
     }},
    {"captured pieces removed late, during the move after the reply",
     [](moves_ahead ms) { return capture_with_moves_after(ms, 2); },
     [](board_feed& feed, moves_ahead ms) {
         // The leftover captures of the capture are lifted between the lift and the placement of
         // the third move. The predicate has checked that this move avoids those squares.
         show_move(feed, ms[0], [](int) { return false; });
         feed.play_cleanly(ms[1]);
         feed.time += 4;
         step_lift(feed, ms[2].from);
         lift_captures(feed, ms[0]);
         step_place(feed, ms[2].to, piece_char(ms[2].result));
         lift_captures(feed, ms[2]);
         return std::size_t{3};
     }},
    {"captured pieces removed late, after one more move",
     [](moves_ahead ms) { return capture_with_moves_after(ms, 2); },
     [](board_feed& feed, moves_ahead ms) {
         // Two whole moves pass before the first move's captured pieces come off.
         show_move(feed, ms[0], [](int) { return false; });
         feed.play_cleanly(ms[1]);
         feed.play_cleanly(ms[2]);
         feed.time += 2;
         lift_captures(feed, ms[0]);
         return std::size_t{3};
     }},
    {"a multiple capture with some pieces removed at once, the others during the reply",
     [](moves_ahead ms) { return ms[0].captures.size() >= 3 && capture_with_moves_after(ms, 1); },
     [](board_feed& feed, moves_ahead ms) {
         // Only the first captured piece is removed with the move. The rest, at least two because
         // the predicate needs three captures, are lifted last-first while the opponent's piece is
         // in hand.
         const int first_taken = ms[0].captures.front().first;
         show_move(feed, ms[0], [first_taken](int square) { return square == first_taken; });
         feed.time += 2;
         step_lift(feed, ms[1].from);
         auto rest = ms[0].captures;
         rest.erase(rest.begin());
         std::reverse(rest.begin(), rest.end());
         for (const auto& capture : rest) step_lift(feed, capture.first);
         step_place(feed, ms[1].to, piece_char(ms[1].result));
         lift_captures(feed, ms[1]);
         return std::size_t{2};
     }},
    {"another own piece lifted and put back first", [](moves_ahead) { return true; },
     [](board_feed& feed, moves_ahead ms) {
         // An own piece that no part of the move touches is lifted and put back on its square
         // before the real move starts.
         const int other = untouched_piece(feed, is_white(ms[0].piece), ms[0]);
         if (other != 0) {
             const char piece = feed.board[other - 1];
             step_lift(feed, other);
             step_place(feed, other, piece);
         }
         feed.play_cleanly(ms[0], 1.0, kStep);
         return std::size_t{1};
     }},
    {"a false start: another own piece lifted, put back once the mover is in hand", [](moves_ahead) { return true; },
     [](board_feed& feed, moves_ahead ms) {
         const int other = untouched_piece(feed, is_white(ms[0].piece), ms[0]);
         // The other piece is lifted before the mover and put back while the mover is in hand.
         // `piece` is read first because the square is empty once lifted.
         const char piece = other != 0 ? feed.board[other - 1] : '.';
         if (other != 0) step_lift(feed, other);
         step_lift(feed, ms[0].from);
         if (other != 0) step_place(feed, other, piece);
         step_place(feed, ms[0].to, piece_char(ms[0].result));
         lift_captures(feed, ms[0]);
         return std::size_t{1};
     }},
    {"an opponent's piece lifted and put back during the move", [](moves_ahead) { return true; },
     [](board_feed& feed, moves_ahead ms) {
         // An opponent piece away from the move is picked up and put back while the mover is in
         // hand.
         const int other = untouched_piece(feed, !is_white(ms[0].piece), ms[0]);
         const char piece = other != 0 ? feed.board[other - 1] : '.';
         step_lift(feed, ms[0].from);
         if (other != 0) {
             step_lift(feed, other);
             step_place(feed, other, piece);
         }
         step_place(feed, ms[0].to, piece_char(ms[0].result));
         lift_captures(feed, ms[0]);
         return std::size_t{1};
     }},
    {"a square away from the move reads empty for one report", [](moves_ahead) { return true; },
     [](board_feed& feed, moves_ahead ms) {
         const int other = untouched_piece(feed, !is_white(ms[0].piece), ms[0]);
         const char piece = other != 0 ? feed.board[other - 1] : '.';
         step_lift(feed, ms[0].from);
         if (other != 0) {
             // Steps of 0.1 s instead of kStep make the empty reading a brief flicker between the
             // mover's lift and its placement.
             feed.time += 0.1;
             feed.lift(other);
             feed.time += 0.1;
             feed.place(other, piece);
         }
         step_place(feed, ms[0].to, piece_char(ms[0].result));
         lift_captures(feed, ms[0]);
         return std::size_t{1};
     }},
    {"the mover first put down on a wrong square next to its target",
     [](moves_ahead ms) { return !ms[0].is_capture(); },
     [](board_feed& feed, moves_ahead ms) {
         // The wrong square is the first empty diagonal neighbour of the target. If there is none,
         // this handling is just a clean move.
         int wrong = 0;
         for (int s : neighbours(ms[0].to))
             if (wrong == 0 && s != ms[0].from && feed.board[s - 1] == '.') wrong = s;
         step_lift(feed, ms[0].from);
         if (wrong != 0) {
             // The piece as it was before the move is put down, not the result, so a man about to
             // be crowned is shown uncrowned on the wrong square.
             step_place(feed, wrong, piece_char(ms[0].piece));
             step_lift(feed, wrong);
         }
         step_place(feed, ms[0].to, piece_char(ms[0].result));
         return std::size_t{1};
     }},
    {"the mover lifted, put back, then moved", [](moves_ahead) { return true; },
     [](board_feed& feed, moves_ahead ms) {
         step_lift(feed, ms[0].from);
         // The mover goes back to its own square as the same piece, leaving the board as it was
         // before the clean move.
         step_place(feed, ms[0].from, piece_char(ms[0].piece));
         feed.play_cleanly(ms[0], 1.0, kStep);
         return std::size_t{1};
     }},
    {"a multiple capture hopped through its landing squares", [](moves_ahead ms) { return !ms[0].via.empty(); },
     [](board_feed& feed, moves_ahead ms) {
         const Move& m = ms[0];
         step_lift(feed, m.from);
         // The moving piece touches down on each intermediate landing square and is lifted again.
         // The captured pieces all come off only after the final placement.
         for (int landing : m.via) {
             step_place(feed, landing, piece_char(m.piece));
             step_lift(feed, landing);
         }
         step_place(feed, m.to, piece_char(m.result));
         lift_captures(feed, m);
         return std::size_t{1};
     }},
    {"a multiple capture hopped, each piece taken as it is jumped", [](moves_ahead ms) { return !ms[0].via.empty(); },
     [](board_feed& feed, moves_ahead ms) {
         const Move& m = ms[0];
         step_lift(feed, m.from);
         // The k-th touchdown is followed by lifting the k-th captured piece. The last captured
         // piece is lifted after the mover reaches `m.to`.
         for (std::size_t k = 0; k < m.via.size(); ++k) {
             step_place(feed, m.via[k], piece_char(m.piece));
             step_lift(feed, m.captures[k].first);
             step_lift(feed, m.via[k]);
         }
         step_place(feed, m.to, piece_char(m.result));
         step_lift(feed, m.captures.back().first);
         return std::size_t{1};
     }},
    {"a king slid over the squares between",
     [](moves_ahead ms) {
         // A non-empty list of squares between means the king moved more than one square.
         return is_king(ms[0].piece) && !ms[0].is_capture() && !squares_between(ms[0].from, ms[0].to).empty();
     },
     [](board_feed& feed, moves_ahead ms) {
         const Move& m = ms[0];
         step_lift(feed, m.from);
         for (int square : squares_between(m.from, m.to)) {
             step_place(feed, square, piece_char(m.piece));
             step_lift(feed, square);
         }
         step_place(feed, m.to, piece_char(m.result));
         return std::size_t{1};
     }},
    {"a man crowned a few seconds after it reached the last row",
     [](moves_ahead ms) { return ms[0].result != ms[0].piece; },
     [](board_feed& feed, moves_ahead ms) {
         // The piece lands unchanged and its captures are removed. After 2.5 s the square changes
         // to the crowned piece in place.
         const Move& m = ms[0];
         step_lift(feed, m.from);
         step_place(feed, m.to, piece_char(m.piece));
         lift_captures(feed, m);
         feed.time += 2.5;
         feed.change(m.to, piece_char(m.result));
         return std::size_t{1};
     }},
};

// Points into the suite's shared game list, which must outlive every scene.
struct scene {
    const rumo_tools::PdnGame* game;
    std::size_t ply;
};

// At most one ply per game, from as many games as give one.
std::vector<scene> find_scenes(const std::vector<rumo_tools::PdnGame>& games, const handling_case& handling,
                               std::size_t limit) {
    // Scanning starts at ply 1, so the test can always step back to ply - 1 to start with white to
    // move. At most one scene is taken per game, and the search stops once `limit` scenes are
    // found.
    std::vector<scene> scenes;
    for (const auto& game : games) {
        for (std::size_t ply = 1; ply < game.moves.size(); ++ply) {
            if (handling.applies(moves_ahead(game.moves).subspan(ply))) {
                scenes.push_back({&game, ply});
                break;
            }
        }
        if (scenes.size() >= limit) break;
    }
    return scenes;
}

class MessyHandling : public ::testing::Test {
protected:
    // The games are loaded once for the whole suite and freed after its last test.
    static void SetUpTestSuite() { games_ = new std::vector<rumo_tools::PdnGame>(white_start_games()); }
    static void TearDownTestSuite() {
        delete games_;
        games_ = nullptr;
    }
    static std::vector<rumo_tools::PdnGame>* games_;
};
std::vector<rumo_tools::PdnGame>* MessyHandling::games_ = nullptr;

TEST_F(MessyHandling, EveryHandlingGivesTheMovesPlayed) {
    constexpr std::size_t kFollowing = 2;  // clean plies after the messy one
    for (const auto& handling : kHandlings) {
        // Up to 25 positions are tried per handling, and each handling must find at least three.
        const auto scenes = find_scenes(*games_, handling, 25);
        EXPECT_GE(scenes.size(), 3u) << handling.name << ": too few positions in the games";
        for (const auto& [game, ply] : scenes) {
            // Start with white to move, at the messy ply or the one before it.
            const std::size_t first = game->position_after(ply).is_white_to_move() ? ply : ply - 1;
            // The feed starts at the board after `first` plies. It plays cleanly up to the messy
            // ply, pauses four seconds, and then lets the handling drive the board.
            board_feed feed(board_text(game->position_after(first)));
            std::size_t at = first;
            while (at < ply) feed.play_cleanly(game->moves[at++]);
            feed.time += 4;
            // `at` moves past every ply the handling showed, so the clean follow-up plies start
            // after them.
            at += handling.show(feed, moves_ahead(game->moves).subspan(at));
            // Clamped so that a messy ply near the game's end plays no moves past its last.
            const std::size_t last = std::min(game->moves.size(), at + kFollowing);
            while (at < last) feed.play_cleanly(game->moves[at++]);
            // Ten quiet seconds let any move still waiting on time, such as a king's move, be
            // decided before checking.
            feed.wait(10);
            const std::string where =
                std::string(handling.name) + " at " + game_name(*game) + " ply " + std::to_string(ply);
            // Exactly the plies from `first` up to `last` must be reconstructed: nothing missing,
            // nothing extra. There must be no second setup, nothing left unexplained and no
            // removal still owed.
            EXPECT_EQ(feed.game.moves(), notations(game->moves.begin() + first, game->moves.begin() + last)) << where;
            EXPECT_EQ(feed.game.setups(), 1) << where;
            EXPECT_TRUE(feed.game.unmatched.empty()) << where;
            EXPECT_TRUE(feed.game.owed.empty()) << where;
        }
    }
}

TEST_F(MessyHandling, BoardRefilledForANewGameEndsTheIntake) {
    int refills = 0;
    for (const auto& game : *games_) {
        // `continue` rather than `break`, so later games are still skipped once ten are done. Only
        // games of at least 40 plies qualify, so plies 30 to 39 exist.
        if (game.moves.size() < 40 || refills >= 10) continue;
        ++refills;
        const std::size_t first = 30;
        board_feed feed(board_text(game.position_after(first)));
        for (std::size_t at = first; at < 40; ++at) feed.play_cleanly(game.moves[at]);
        const auto played = feed.game.moves();
        ASSERT_EQ(played, notations(game.moves.begin() + first, game.moves.begin() + 40)) << game_name(game);
        // The pieces go back onto their start squares, the men standing there stay.
        feed.time += 5;
        const std::string start = kStartBoard;
        for (int s = 1; s <= 50; ++s) {
            // Squares that are occupied now, or empty in the start position, are left alone. Every
            // other square gets the piece it held at the start.
            if (feed.board[s - 1] != '.' || start[s - 1] == '.') continue;
            step_place(feed, s, start[s - 1]);
        }
        EXPECT_TRUE(feed.game.board_refilled) << game_name(game);
        EXPECT_EQ(feed.game.moves(), played) << game_name(game);
        EXPECT_EQ(feed.game.setups(), 1) << game_name(game);
        // Up to three unexplained events may remain after the refill.
        EXPECT_LE(feed.game.unmatched.size(), 3u) << game_name(game) << ": only what came before the refill waits";
    }
    // At least ten games in the list must have 40 plies or more.
    EXPECT_EQ(refills, 10);
}

}  // namespace
}  // namespace dam::testing
