#pragma once
// The reconstructed game of one board: turns the square events the board
// reports into legal moves, jumps to the board's position when the events
// cannot be explained, and later bridges such a jump with legal moves when
// it can. Derived classes hear of every move, setup and rollback through
// the three hooks.

#include <string>
#include <vector>

#include "library/event.h"
#include "library/event_history.h"
#include "library/match_result.h"
#include "library/move.h"
#include "library/position.h"

namespace dam {

struct played_entry {
    Move move;             // all zero for a setup
    Position position;     // after the move
    int event_index = -1;  // first board event the move explained; -1 if none or a setup

    bool is_setup() const { return move.from == 0; }
};

class move_reconstructor {
public:
    // Starts from the board text, white to move, at server time `time`.
    move_reconstructor(const std::string& board_text, double time);
    move_reconstructor(const move_reconstructor&) = default;
    move_reconstructor& operator=(const move_reconstructor&) = default;

    // Restarts the history from the text and the game from the current position.
    virtual void reset(const std::string& board_text);
    virtual ~move_reconstructor() = default;
    virtual void on_play_move(const Move& move);
    virtual void on_setup(const Position& position);
    virtual void on_erase_moves();

    void set_position(const Position& new_position);

    // Plays every move the unmatched events safely explain at server time
    // `time`; falls back to a setup when they cannot be explained.
    void reconstruct(double time);

    void play_matched_moves(const match_result& result, double time);
    void setup();
    void repair_setup();
    // Replaces the entries after `base` by a line of legal moves from `from`
    // to `to`, if one of at most the configured depth exists.
    bool repair_setup(const Position& from, const Position& to, int base);

    // The events left after pairing each with the first later one that undoes it.
    static std::vector<indexed_event> remove_self_matches(const std::vector<indexed_event>& events);

    // Takes events from the board into `unmatched`, unless the board has been
    // refilled for a new game.
    void add_unmatched_board_events(const std::vector<indexed_event>& events);
    // Longest stop of a piece on a square it is carried on from.
    static constexpr double carry_seconds = 2.0;
    // Drops a piece put down and lifted again at once.
    static std::vector<indexed_event> filter_events(const std::vector<indexed_event>& events);

    Position position;
    event_history history;
    std::vector<played_entry> played;
    std::vector<indexed_event> unmatched;
    // Captured pieces that played moves took but that still stand on the
    // board: their removal is expected whenever it comes.
    std::vector<event> owed;
    int piece_count = 0;
    int piece_count_threshold = 0;
    bool board_refilled = false;
    int repair_count = 0;
    // The last history event that the game as it stands accounts for.
    int explained_until = -1;
    // The moves withdrawn by each takeback, oldest first, kept until the caller has logged them.
    std::vector<std::vector<Move>> withdrawn;
    // How far back a takeback may restore the game, in moves.
    static constexpr int takeback_reach = 6;

private:
    // Withdraws the moves after an earlier position that the board shows again, when no legal
    // play can have led back to it. True when moves were withdrawn.
    bool follow_takeback();
    // The first event shown after the game as it stands that is no touch: the board's first sign of
    // the next move, or of one taken back. Null when there is none yet.
    const indexed_event* first_handled_piece() const;
    // The first entry of `played` that a takeback may restore.
    int oldest_restorable_entry() const;
    // Every piece of the board stands where the game has it now or had it in one restorable
    // position: pieces being put back, not set up for a new game.
    bool on_the_way_back(const std::string& board) const;
    // One call of reconstruct; `may_rerun` allows the pass after a setup.
    void reconstruct_events(double time, bool may_rerun);
    bool drop_leading_touches();
    // Takes the first removal of each owed captured piece out of `unmatched`.
    void collect_owed_removals();
    // Searches the unmatched events up to `last`; true with `accepted` set
    // when a result may be played.
    bool search_at(std::size_t last, bool stable, double time, match_result& accepted);
    // A king's move ends where the king stood when the opponent began to move, however slowly it
    // slid and in however many hand movements; with nothing after it, once the board has been
    // quiet for a while. Until then the king is on its way; put down further before the opponent
    // moved, it only passed the move's target.
    enum class king_arrival { arrived, on_its_way, passed };
    // Of the king's moves among the first `moves` of the result whose landing the board showed: passed
    // if one only passed its target, else on its way if one is, else arrived.
    king_arrival king_moves_arrived(const match_result& result, int moves, double time) const;
    // `landing` is the history index of the move's placement on its target square.
    king_arrival king_move_arrival(const Move& move, int landing, double time) const;
    // Set by a search when the events are explained but a king is still on its way.
    bool king_on_its_way = false;
    void place_move(const Move& move, int event_index);
};

}  // namespace dam
