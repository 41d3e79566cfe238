/*
 * Simulates the hands that carry out draughts moves on a sensing board, turning each move into
 * timed changes of single squares and then into board reports. The clean model lifts, places and
 * clears captures at a fixed pace. The hall model draws thinking times, capture orders, king
 * carrying, take-backs, captured pieces left standing and habits such as touches and flickers.
 * board_ holds what the board shows, game_ the game's position, and standing_ the captured pieces
 * still on the board across moves. Call start before each game and finish at its end; a seed
 * repeats its games.
 */
#include "tools/rumo-replay/hall_model.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "library/piece.h"
#include "library/square.h"

namespace replay {

namespace {

// Seconds between the actions of one move, and thinking time before a move.
constexpr double clean_step = 0.5;
constexpr double clean_thinking = 5.0;

bool is_own(dam::Piece piece, bool white) { return white ? dam::is_white(piece) : dam::is_black(piece); }

// A cell counts only when it lies between the cells of squares 1 and 50 and maps to a square and
// back to the same cell.
bool is_playable_cell(int cell) {
    return cell >= dam::square_to_cell(1) && cell <= dam::square_to_cell(50) &&
           dam::square_to_cell(dam::cell_to_square(cell)) == cell;
}

}  // namespace

// Returns the squares strictly between two squares of one diagonal, in order starting next to
// from. The step is the cell difference divided by the number of rows crossed. Squares fewer than
// two rows apart give an empty list. from and to must share a diagonal for the loop to land on to.
std::vector<int> squares_between(int from, int to) {
    std::vector<int> squares;
    const int rows = std::abs(dam::square_row(to) - dam::square_row(from));
    if (rows < 2) return squares;
    const int step = (dam::square_to_cell(to) - dam::square_to_cell(from)) / rows;
    for (int cell = dam::square_to_cell(from) + step; cell != dam::square_to_cell(to); cell += step)
        squares.push_back(dam::cell_to_square(cell));
    return squares;
}

// Adds each of the four cell offsets to the square's cell and keeps only the playable results, so
// edge squares get fewer neighbours.
std::vector<int> diagonal_neighbours(int square) {
    std::vector<int> squares;
    for (int offset : {-6, -5, 5, 6}) {
        const int cell = dam::square_to_cell(square) + offset;
        if (is_playable_cell(cell)) squares.push_back(dam::cell_to_square(cell));
    }
    return squares;
}

// Only the hall model sets rates here; every other model keeps the struct's defaults. takeback is
// not set for either model.
habit_rates habit_rates::of(hand_model model) {
    habit_rates rates;
    if (model == hand_model::hall) {
        rates.touch_own = 0.06;
        rates.touch_opponent = 0.03;
        rates.late_removal = 0.25;
        rates.flicker = 0.03;
        rates.wrong_square = 0.03;
        rates.false_start = 0.03;
        rates.king_slide = 0.3;
        rates.king_two_steps = 0.15;
        rates.kings_back_and_forth = 0.1;
    }
    return rates;
}

hands::hands(hand_model model, std::uint64_t seed) : hands(model, seed, habit_rates::of(model)) {}

hands::hands(hand_model model, std::uint64_t seed, const habit_rates& rates)
    : model_(model), rates_(rates), random_(seed) {}

// Needed before each game: both positions start equal, the move count returns to zero and no
// captured piece is left standing.
void hands::start(const dam::Position& position) {
    board_ = position;
    game_ = position;
    move_number_ = 0;
    standing_.clear();
}

// Keeps all but the lowest 11 bits of the generator's value and scales them by 2^-53; with 64-bit
// output this gives a value in [0, 1).
double hands::uniform(double low, double high) {
    // Own mapping of the generator's bits, so that a seed gives the same games everywhere.
    const double unit = static_cast<double>(random_() >> 11) * 0x1.0p-53;
    return low + (high - low) * unit;
}

// A probability of zero or below draws nothing, so zero rates leave the random sequence, and with
// it every later draw, unchanged.
bool hands::chance(double probability) { return probability > 0 && uniform(0, 1) < probability; }

// A uniform index below count; min pulls a result that rounds up to count back inside. count must
// be at least 1.
std::size_t hands::pick(std::size_t count) {
    return std::min(count - 1, static_cast<std::size_t>(uniform(0, static_cast<double>(count))));
}

// Five seconds of thinking, then the lift. The result is placed directly, so a crowned piece
// arrives as a king, and each capture is cleared half a second apart.
std::vector<hands::step> hands::clean_steps(const dam::Move& move) {
    std::vector<step> steps;
    steps.push_back({clean_thinking, {move.from, '.'}});
    steps.push_back({clean_step, {move.to, dam::piece_char(move.result)}});
    for (const auto& capture : move.captures) steps.push_back({clean_step, {capture.first, '.'}});
    return steps;
}

std::vector<hands::step> hands::hall_steps(const dam::Move& move) {
    std::vector<step> steps;
    auto pause = [this] { return uniform(0.2, 1.2); };
    auto add = [&steps](double delay, int square, dam::Piece piece) {
        steps.push_back({delay, {square, dam::piece_char(piece)}});
    };
    // 30% of moves come quickly, within 3 s; the rest take 3 to 40 s.
    double thinking = chance(0.3) ? uniform(0.5, 3.0) : uniform(3.0, 40.0);

    std::vector<std::pair<int, dam::Piece>> captured = move.captures;
    // A multiple capture is taken off in random order 30% of the time.
    if (captured.size() > 1 && chance(0.3)) std::shuffle(captured.begin(), captured.end(), random_);
    const bool captured_first = !captured.empty() && chance(0.15);
    // The two cases exclude each other: removals come either before the piece is lifted or after
    // every other step.
    const bool captured_slowly = !captured.empty() && !captured_first && chance(0.1);

    // The first removal takes the thinking time and each later one a pause, so the lift below then
    // waits only a pause.
    if (captured_first) {
        for (const auto& capture : captured) {
            add(thinking, capture.first, dam::empty_square);
            thinking = pause();
        }
    }

    add(thinking, move.from, dam::empty_square);
    // For moves with landing squares, 30% show the piece set down and lifted on each one, skipping
    // from and to. Otherwise a quiet king move may be carried along its diagonal.
    if (!move.via.empty() && chance(0.3)) {
        // The piece hopped from landing square to landing square.
        for (int stop : move.via) {
            if (stop == move.to || stop == move.from) continue;
            add(uniform(0.2, 0.6), stop, move.piece);
            add(uniform(0.2, 0.6), stop, dam::empty_square);
        }
    } else if (dam::is_king(move.piece) && move.captures.empty()) {
        carry_king(move, steps);
    }

    // Only a promotion can be crowned late. The man is placed first, then later either swapped for
    // the king in place or lifted before the king is put down.
    const bool crowned_late = move.result != move.piece && chance(0.5);
    add(pause(), move.to, crowned_late ? move.piece : move.result);

    std::vector<step> slow;
    if (!captured_first) {
        for (const auto& capture : captured) {
            if (captured_slowly)
                slow.push_back({uniform(1.0, 8.0), {capture.first, '.'}});
            else
                add(pause(), capture.first, dam::empty_square);
        }
    }
    if (crowned_late) {
        if (chance(0.5)) {
            add(uniform(1.0, 4.0), move.to, move.result);
        } else {
            add(uniform(1.0, 4.0), move.to, dam::empty_square);
            add(pause(), move.to, move.result);
        }
    }
    // Slow removals go last, after any crowning.
    steps.insert(steps.end(), slow.begin(), slow.end());
    return steps;
}

// Adds steps only for a king crossing two or more rows. Either it stops once on a random square
// between, resting long, or it slides, being set down on each square between with chance 0.7.
// Every put-down is followed by a lift after its rest.
void hands::carry_king(const dam::Move& move, std::vector<step>& steps) {
    const std::vector<int> way = squares_between(move.from, move.to);
    if (way.empty()) return;
    auto put_down = [&](int square, double rest) {
        steps.push_back({uniform(0.2, 0.8), {square, dam::piece_char(move.piece)}});
        steps.push_back({rest, {square, '.'}});
    };
    if (chance(rates_.king_two_steps)) {
        // Let go on the way, looked again, and carried on.
        put_down(way[pick(way.size())], uniform(1.0, 8.0));
    } else if (chance(rates_.king_slide)) {
        // Slid along the diagonal, resting on most squares it passes, now and then for a while.
        for (int square : way)
            if (chance(0.7)) put_down(square, chance(0.2) ? uniform(2.0, 6.0) : uniform(0.2, 1.5));
    }
}

// Returns four quiet king moves that leave the position as it was: one of ours, a reply, ours back
// and the reply back. The list is empty unless the side to move has a quiet king move, the
// opponent has a king, the rate's chance succeeds and one of eight random tries finds all four
// moves.
std::vector<dam::Move> hands::back_and_forth(const dam::Position& game) {
    auto free_king_moves = [](const dam::Position& position) {
        std::vector<dam::Move> moves;
        for (const dam::Move& m : position.generate_moves())
            if (dam::is_king(m.piece) && m.captures.empty()) moves.push_back(m);
        return moves;
    };
    auto way_back = [](const dam::Position& position, const dam::Move& there) -> std::optional<dam::Move> {
        for (const dam::Move& m : position.generate_moves())
            if (m.from == there.to && m.to == there.from && m.captures.empty()) return m;
        return std::nullopt;
    };
    const std::vector<dam::Move> ours = free_king_moves(game);
    bool theirs_have_king = false;
    for (int s = 1; s <= 50; ++s)
        theirs_have_king =
            theirs_have_king || game.piece(s) == (game.is_white_to_move() ? dam::black_king : dam::white_king);
    // Only in such endgames is the chance drawn, so that other games keep their hands.
    if (ours.empty() || !theirs_have_king || !chance(rates_.kings_back_and_forth)) return {};
    // A try fails when no quiet reply exists or either way back is not a legal quiet move.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const dam::Move there = ours[pick(ours.size())];
        dam::Position after = game;
        after.make_move(there);
        const std::vector<dam::Move> replies = free_king_moves(after);
        if (replies.empty()) continue;
        const dam::Move reply = replies[pick(replies.size())];
        after.make_move(reply);
        const auto back = way_back(after, there);
        if (!back) continue;
        after.make_move(*back);
        const auto reply_back = way_back(after, reply);
        if (!reply_back) continue;
        return {there, reply, *back, *reply_back};
    }
    return {};
}

// Clamps at to the end of the list. At the front of a non-empty list the two delays swap, so the
// new step waits the thinking time. E.g. a first step at 20 s and a new step at 0.7 s become the
// new step at 20 s followed by the old one 0.7 s later.
void hands::insert(std::vector<step>& steps, std::size_t at, const step& s) {
    at = std::min(at, steps.size());
    auto position = steps.begin() + static_cast<std::ptrdiff_t>(at);
    if (at == 0 && !steps.empty()) {
        // The new first action comes after the thinking time; the old one follows it shortly.
        step first = s;
        first.delay = steps.front().delay;
        steps.front().delay = s.delay;
        steps.insert(position, first);
    } else {
        steps.insert(position, s);
    }
}

// With the late_removal rate, removes some of this move's capture removals from its steps and
// records them as standing pieces. Only removals after the lift of the moving piece count, so
// pieces taken off earlier cannot be left standing. When several qualify, half the time each is
// kept with chance 0.5, with at least one kept; otherwise all of them are.
void hands::leave_captured_standing(const dam::Move& move, std::vector<step>& steps) {
    if (!move.is_capture() || !chance(rates_.late_removal)) return;
    const auto lift = std::find_if(steps.begin(), steps.end(), [&](const step& s) {
        return s.change.square == move.from && s.change.piece == '.';
    });
    std::vector<std::size_t> removals;
    for (auto s = lift; s != steps.end(); ++s)
        for (const auto& capture : move.captures)
            if (s->change.square == capture.first && s->change.piece == '.')
                removals.push_back(static_cast<std::size_t>(s - steps.begin()));
    if (removals.empty()) return;  // taken off before the move
    // All of them, or only some of a multiple capture.
    std::vector<std::size_t> left;
    if (removals.size() > 1 && chance(0.5)) {
        for (std::size_t r : removals)
            if (chance(0.5)) left.push_back(r);
        if (left.empty()) left.push_back(removals[pick(removals.size())]);
    } else {
        left = removals;
    }
    // Going from the highest index down keeps the lower indexes valid while steps are erased.
    for (auto r = left.rbegin(); r != left.rend(); ++r) {
        const double stage = uniform(0, 1);
        // due_move is the next carry_out, the opponent's reply, and where is a fraction of that
        // move's steps. The four stages are: 35% during the reply, 25% after it, 25% during the
        // move after, and 15% after that.
        standing_piece piece{steps[*r].change.square, move_number_ + 1, uniform(0, 1)};
        if (stage < 0.35) {
            // during the opponent's reply
        } else if (stage < 0.6) {
            piece.where = 1;  // after the reply
        } else if (stage < 0.85) {
            piece.due_move = move_number_ + 2;  // during the next move
        } else {
            piece.due_move = move_number_ + 2;  // after it
            piece.where = 1;
        }
        standing_.push_back(piece);
        steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(*r));
    }
}

// A piece comes off once its move is due, judged by move_number_ before its increment. E.g. a
// piece left at move 4 with due_move 5 comes off in the very next carry_out. A piece that is not
// yet due still comes off when this move's steps touch its square.
void hands::take_off_standing(std::vector<step>& steps) {
    std::vector<standing_piece> still;
    for (const standing_piece& piece : standing_) {
        // The square is needed by this move: the piece comes off before it.
        std::size_t needed = steps.size() + 1;
        for (std::size_t k = 0; k < steps.size() && needed > steps.size(); ++k)
            if (steps[k].change.square == piece.square) needed = k;
        if (piece.due_move > move_number_ && needed > steps.size()) {
            still.push_back(piece);
            continue;
        }
        // The position comes from where, rounded, but is never later than needed, so the removal
        // precedes any use of the square; e.g. where 0.6 over 4 steps gives 2.9, so at is 2. A
        // removal at the end waits 1 to 6 s, one elsewhere 0.3 to 2 s.
        std::size_t at = static_cast<std::size_t>(piece.where * static_cast<double>(steps.size()) + 0.5);
        at = std::min(at, needed);
        insert(steps, at, {at >= steps.size() ? uniform(1.0, 6.0) : uniform(0.3, 2.0), {piece.square, '.'}});
    }
    standing_ = std::move(still);
}

// Indexed by square 1..50 with index 0 unused, this marks the squares this move's steps change or
// a standing piece holds, so that habits keep off them.
std::vector<bool> hands::busy_squares(const std::vector<step>& steps) const {
    std::vector<bool> busy(51, false);
    for (const step& s : steps) busy[static_cast<std::size_t>(s.change.square)] = true;
    for (const standing_piece& piece : standing_) busy[static_cast<std::size_t>(piece.square)] = true;
    return busy;
}

// Each habit adds a lift and a put-back of some piece around the move's steps. The pieces are read
// from board_, which does not yet show this move.
void hands::add_habits(const dam::Move& move, std::vector<step>& steps) {
    const bool white = dam::is_white(move.piece);
    auto free_squares = [&](auto&& wanted) {
        const std::vector<bool> busy = busy_squares(steps);
        std::vector<int> squares;
        for (int s = 1; s <= 50; ++s)
            if (!busy[static_cast<std::size_t>(s)] && wanted(board_.piece(s))) squares.push_back(s);
        return squares;
    };
    auto pause = [this] { return uniform(0.2, 1.2); };
    auto piece_on = [this](int square) { return dam::piece_char(board_.piece(square)); };

    // The touched piece is the moving one 70% of the time. Its lift goes first and, through
    // insert, takes the thinking time.
    if (chance(rates_.touch_own)) {
        // Often the piece that then moves.
        int touched = move.from;
        const auto own = free_squares([white](dam::Piece p) { return is_own(p, white); });
        if (!own.empty() && chance(0.3)) touched = own[pick(own.size())];
        const char piece = piece_on(touched);
        insert(steps, 0, {pause(), {touched, '.'}});
        insert(steps, 1, {pause(), {touched, piece}});
    }
    // Another own piece is lifted first and put back either right away or, half the time, only
    // once the moving piece is lifted.
    if (chance(rates_.false_start)) {
        const auto own = free_squares([white](dam::Piece p) { return is_own(p, white); });
        if (!own.empty()) {
            const int other = own[pick(own.size())];
            const char piece = piece_on(other);
            insert(steps, 0, {pause(), {other, '.'}});
            std::size_t back = 1;
            if (chance(0.5)) {
                // Put back only once the right piece is in hand.
                for (std::size_t k = 1; k < steps.size(); ++k)
                    if (steps[k].change.square == move.from && steps[k].change.piece == '.') {
                        back = k + 1;
                        break;
                    }
            }
            insert(steps, back, {pause(), {other, piece}});
        }
    }
    // The piece is first put, with the original delay, on a free empty neighbour of the target
    // square. It is lifted 0.5 to 2 s later and then placed on the target after a short pause.
    if (chance(rates_.wrong_square)) {
        const auto placed = std::find_if(steps.begin(), steps.end(), [&](const step& s) {
            return s.change.square == move.to && s.change.piece != '.';
        });
        const std::vector<bool> busy = busy_squares(steps);
        std::vector<int> wrong;
        for (int s : diagonal_neighbours(move.to))
            if (!busy[static_cast<std::size_t>(s)] && board_.piece(s) == dam::empty_square) wrong.push_back(s);
        if (placed != steps.end() && !wrong.empty()) {
            const int square = wrong[pick(wrong.size())];
            const auto at = static_cast<std::size_t>(placed - steps.begin());
            const char piece = placed->change.piece;
            const double delay = placed->delay;
            insert(steps, at, {uniform(0.5, 2.0), {square, '.'}});
            insert(steps, at, {delay, {square, piece}});
            // at + 2 is the original placing, shifted two places by the inserts.
            steps[at + 2].delay = uniform(0.2, 0.6);
        }
    }
    if (chance(rates_.touch_opponent)) {
        const auto theirs = free_squares([white](dam::Piece p) { return is_own(p, !white); });
        if (!theirs.empty()) {
            const int touched = theirs[pick(theirs.size())];
            // pick(size + 1) allows a place before the first step or after the last.
            const std::size_t at = pick(steps.size() + 1);
            insert(steps, at, {pause(), {touched, '.'}});
            insert(steps, at + 1, {pause(), {touched, piece_on(touched)}});
        }
    }
    if (chance(rates_.flicker)) {
        const auto occupied = free_squares([](dam::Piece p) { return dam::is_piece(p); });
        if (!occupied.empty()) {
            const int square = occupied[pick(occupied.size())];
            const std::size_t at = pick(steps.size() + 1);
            insert(steps, at, {uniform(0.1, 1.0), {square, '.'}});
            insert(steps, at + 1, {uniform(0.05, 0.3), {square, piece_on(square)}});
        }
    }
}

// With the takeback rate, a move is played and undone before the real one. It is the same move
// half the time, and always when it is the only legal move; otherwise it is another legal move
// from game_. Undoing lifts the piece from the target, puts the original piece back on its square
// and restores the captured pieces in random order.
std::vector<hands::step> hands::taken_back_steps(const dam::Move& move) {
    if (!chance(rates_.takeback)) return {};
    dam::Move first = move;
    std::vector<dam::Move> others;
    for (const dam::Move& m : game_.generate_moves())
        if (!(m == move)) others.push_back(m);
    const bool same_again = others.empty() || chance(0.5);
    if (!same_again) first = others[pick(others.size())];
    std::vector<step> steps = model_ == hand_model::clean ? clean_steps(first) : hall_steps(first);
    // Either a hand let go too early, or the wrong move stood while the clock ran.
    double pause = same_again ? uniform(0.5, 6.0) : uniform(2.0, 15.0);
    steps.push_back({pause, {first.to, '.'}});
    steps.push_back({uniform(0.3, 1.0), {first.from, dam::piece_char(first.piece)}});
    std::vector<std::pair<int, dam::Piece>> captured = first.captures;
    std::shuffle(captured.begin(), captured.end(), random_);
    for (const auto& [square, piece] : captured) steps.push_back({uniform(0.3, 1.2), {square, dam::piece_char(piece)}});
    // Kept clear of captured pieces still standing, whose squares the game already counts as empty.
    for (const standing_piece& piece : standing_)
        for (const step& s : steps)
            if (s.change.square == piece.square) return {};
    return steps;
}

// Writes the changes in order, so board_ ends showing the last change made to each square.
void hands::apply(const std::vector<step>& steps) {
    for (const step& s : steps) board_.set_piece(s.change.square, dam::char_piece(s.change.piece));
}

// In the hall model a change arriving less than half a second after the previous one joins that
// report with chance 0.15, and its own delay is then dropped. The clean model gives every change
// its own report.
std::vector<board_report> hands::group(const std::vector<step>& steps) {
    std::vector<board_report> reports;
    for (const step& s : steps) {
        // Two changes close together may reach the same scan of the board.
        const bool same_scan = model_ == hand_model::hall && !reports.empty() && s.delay < 0.5 && chance(0.15);
        if (same_scan)
            reports.back().changes.push_back(s.change);
        else
            reports.push_back({s.delay, {s.change}});
    }
    return reports;
}

std::vector<board_report> hands::carry_out(const dam::Move& move) {
    std::vector<step> taken_back = taken_back_steps(move);
    std::vector<step> steps = model_ == hand_model::clean ? clean_steps(move) : hall_steps(move);
    // Earlier pieces come off before this move leaves new ones, so a piece never comes off in the
    // move that captured it.
    take_off_standing(steps);
    leave_captured_standing(move, steps);
    // Habits come after, so busy_squares sees the pieces just left standing.
    add_habits(move, steps);
    if (!taken_back.empty()) {
        // Thinking again before the move that stays.
        steps.front().delay = uniform(1.0, 10.0);
        steps.insert(steps.begin(), taken_back.begin(), taken_back.end());
    }
    apply(steps);
    // game_ follows only the real move; take-backs and standing pieces affect board_ alone.
    game_.make_move(move);
    ++move_number_;
    return group(steps);
}

// Removes every piece still standing, 1 to 6 s apart, so that board_ can match the game's final
// position.
std::vector<board_report> hands::finish() {
    std::vector<step> steps;
    for (const standing_piece& piece : standing_) steps.push_back({uniform(1.0, 6.0), {piece.square, '.'}});
    standing_.clear();
    apply(steps);
    return group(steps);
}

}  // namespace replay
