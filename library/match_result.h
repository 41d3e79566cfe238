#pragma once
// A candidate line of moves compared with the observed board events: which
// move event explains which board event, what is left over, and how many
// of the moves may safely be played.

#include <memory>
#include <set>
#include <vector>

#include "library/event.h"
#include "library/move.h"
#include "library/position.h"

namespace dam {

// The events a move causes: the mover lifted, its result placed, then each
// captured piece lifted in capture order. Times are 0.
std::vector<event> compute_events(const Move& move);

// Codes of the match tables: an index (below no_match) into the other list,
// no_match, or self_match + k for a pairing with entry k of the same list.
constexpr int no_match = 1000;
constexpr int self_match = 2000;

bool is_no_match(int code);
bool is_self_match(int code);
// A pairing whose partner lies beyond entry i.
bool is_self_match_greater(int code, int i);

class match_result {
public:
    std::vector<indexed_event> board_events;
    std::vector<Move> moves;
    std::vector<event> move_events;
    // Entry k is where the events of move k start; the last entry is the total.
    std::vector<unsigned> boundaries{0};
    std::vector<int> board_matches;
    std::vector<int> move_matches;
    // From the second move on: 0 in order, 1 interleaved with earlier moves,
    // 2 entirely before them.
    std::vector<int> order_flags;
    unsigned unmatched_board = 2000;
    unsigned crossing_board = 0;
    unsigned unmatched_moves = 2000;
    unsigned paired_moves = 0;
    // Captured pieces that no board event has taken off yet. People take them
    // off whenever they like, even moves later, so they do not count against
    // the line; the reconstructor collects them when they come off.
    std::vector<bool> owed;  // per move event
    unsigned owed_captures = 0;
    // Moves whose landing the board never showed, not even for a moment (set by the search).
    unsigned unshown_landings = 0;
    // All the board showed since the game's last explained event, also events filtered out since
    // (a piece put down and lifted again in a moment); shared by the candidates of one search.
    std::shared_ptr<const std::vector<event>> shown;
    int depth = 0;
    bool first_moves_swapped = false;
    // The last board event of the matched prefix, -1 with none.
    int prefix_end = -1;
    // Longest pause between lifting a piece and putting it back that still
    // reads as a touch.
    static constexpr double touch_seconds = 1.5;

    // Appends a move with its events.
    void add_move(const Move& move);
    // Takes back the last add_move.
    void remove_last_move();

    void match();
    void compute_move_order();
    // Sets and returns `depth`: how many leading moves may be played.
    // `position` is the position before the first move.
    int compute_depth(bool stable, const Position& position);

    // The largest m <= k such that the events of the first m moves are all
    // matched or paired among themselves.
    int matched_move_count(int k) const;
    // The largest m <= k such that the first m moves stand without the moves
    // after them: every event seen, paired among them, or a captured piece
    // owed by a capture the board showed.
    int standing_move_count(int k) const;
    // Positions in board_events explained by the first m moves.
    std::set<int> matched_board_events(int m) const;
    // Events of the first m moves that no board event has shown yet, apart
    // from the owed captured pieces.
    std::vector<event> unmatched_move_events(int m) const;
    // The removals of captured pieces of the first m moves still owed.
    std::vector<event> owed_move_events(int m) const;
    // Per move, the smallest history index of the board events it matched
    // directly, or -1.
    std::vector<int> event_index_guesses() const;

    // The board showed it at some moment, even if it is no board event of this candidate.
    bool ever_shown(const event& e) const;

    unsigned score() const { return unmatched_board + crossing_board + unmatched_moves; }
    int order_sum() const;
    int move_count() const { return static_cast<int>(moves.size()); }

private:
    bool last_move_is_king_move() const;
    void mark_owed_captures();
    // The king of move k was put down on a square of its way and stood there while the opponent moved.
    bool king_stood_on_its_way(int k) const;
    // Some board event, whichever move it went to, shows this move event.
    bool seen_on_board(const event& e) const;
    bool is_owed(int j) const { return j >= 0 && j < static_cast<int>(owed.size()) && owed[j]; }
};

// True when `a` is to be preferred over `b` as the explanation of the events.
bool better_result(const match_result& a, const match_result& b);

// Index of the preferred result: walking in order, a later one replaces the
// choice only when strictly better. The list must not be empty.
std::size_t choose_best_result(const std::vector<match_result>& results);

}  // namespace dam
