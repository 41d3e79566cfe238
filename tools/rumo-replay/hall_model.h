#pragma once
// How players carry out moves on an e-board: the square changes the board reports, grouped into
// reports, with the pauses between them. The clean model lifts, places and removes the captured
// pieces one by one; the hall model handles pieces as people do (touches, captured pieces taken
// first, late or in another order, hops, king slides, late crowning, changes seen together).
// Each habit of a busy hall has its own rate, so that a hall of one's own can be measured.

#include <cstdint>
#include <random>
#include <vector>

#include "library/move.h"
#include "library/position.h"

namespace replay {

struct square_change {
    int square = 0;
    char piece = '.';  // "o", "x", "O", "X" or "." once the square is empty
};

// What one scan of the board reports, `delay` seconds after the report before it.
struct board_report {
    double delay = 0;
    std::vector<square_change> changes;
};

enum class hand_model { clean, hall };

// The chance, per move, of each habit; 0 switches it off.
struct habit_rates {
    // An own piece lifted and put back before the move.
    double touch_own = 0;
    // An opponent's piece lifted and put back, before or during the move.
    double touch_opponent = 0;
    // Of a capture: some or all captured pieces stay on the board and come off during the
    // opponent's reply, after it, or up to one further move later, in any order.
    double late_removal = 0;
    // An occupied square, away from the move, reads empty for one report.
    double flicker = 0;
    // The moving piece first put down on a wrong empty square next to its target.
    double wrong_square = 0;
    // Another own piece lifted first and put back, before or after the mover is lifted.
    double false_start = 0;
    // A move taken back with the clocks running: either the move itself, played again after it,
    // or another legal move played first; captured pieces are put back on their squares.
    double takeback = 0;
    // Of a king's move without capture: the king slid along its diagonal, put down on the squares
    // it passes and resting there a moment, sometimes longer than the board's quiet time.
    double king_slide = 0;
    // Of a king's move without capture: made in two hand movements, the king put down and let go
    // on a square of its way, then lifted again and carried on.
    double king_two_steps = 0;
    // Per move, when both sides have a king free to go and come back: before the move, a king of
    // the side to move goes and comes back, and so does one of the opponent's (four more moves).
    double kings_back_and_forth = 0;

    // The rates of the model: none for clean hands, those of a busy hall for the hall model.
    static habit_rates of(hand_model model);
};

class hands {
public:
    hands(hand_model model, std::uint64_t seed);
    hands(hand_model model, std::uint64_t seed, const habit_rates& rates);

    // A new game from this position.
    void start(const dam::Position& position);

    // The reports that carry out the move, the first one after the player's thinking time.
    // Captured pieces left standing by earlier moves may come off among them.
    std::vector<board_report> carry_out(const dam::Move& move);

    // Moves of kings of both sides going back and forth, to be played before the next move from
    // `game` (which they leave as it was), or none.
    std::vector<dam::Move> back_and_forth(const dam::Position& game);

    // The reports that tidy the board at the end of the game.
    std::vector<board_report> finish();

    // The board as the reports left it.
    const dam::Position& board() const { return board_; }

private:
    struct step {
        double delay;
        square_change change;
    };
    // A captured piece still standing, due to come off during move `due_move` (counted from
    // the start of the game) at about `where` (0 its beginning, 1 its end).
    struct standing_piece {
        int square;
        int due_move;
        double where;
    };

    double uniform(double low, double high);
    bool chance(double probability);
    std::size_t pick(std::size_t count);
    std::vector<step> clean_steps(const dam::Move& move);
    std::vector<step> hall_steps(const dam::Move& move);
    void leave_captured_standing(const dam::Move& move, std::vector<step>& steps);
    void take_off_standing(std::vector<step>& steps);
    void add_habits(const dam::Move& move, std::vector<step>& steps);
    // The king's way between its squares: put down on the squares it passes, or once on its way.
    void carry_king(const dam::Move& move, std::vector<step>& steps);
    // The steps of a move played and taken back before `move`, or none.
    std::vector<step> taken_back_steps(const dam::Move& move);
    // Squares the steps change or that hold a captured piece still standing.
    std::vector<bool> busy_squares(const std::vector<step>& steps) const;
    void insert(std::vector<step>& steps, std::size_t at, const step& s);
    void apply(const std::vector<step>& steps);
    std::vector<board_report> group(const std::vector<step>& steps);

    hand_model model_;
    habit_rates rates_;
    std::mt19937_64 random_;
    dam::Position board_;
    dam::Position game_;  // the game's position, without the pieces still standing
    int move_number_ = 0;
    std::vector<standing_piece> standing_;
};

// The squares a piece passes between two squares on one diagonal, both ends excluded.
std::vector<int> squares_between(int from, int to);

// The up to four squares diagonally next to a square.
std::vector<int> diagonal_neighbours(int square);

}  // namespace replay
