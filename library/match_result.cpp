#include "library/match_result.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "library/square.h"

namespace dam {

std::vector<event> compute_events(const Move& move) {
    std::vector<event> events;
    events.reserve(2 + move.captures.size());
    events.push_back({move.from, piece_char(move.piece), true, 0.0});
    events.push_back({move.to, piece_char(move.result), false, 0.0});
    for (const auto& [square, piece] : move.captures) events.push_back({square, piece_char(piece), true, 0.0});
    return events;
}

bool is_no_match(int code) { return code == no_match; }
bool is_self_match(int code) { return code >= self_match; }
bool is_self_match_greater(int code, int i) { return is_self_match(code) && code - self_match > i; }

namespace {

int partner(int code) { return code - self_match; }

struct pairing_counts {
    unsigned paired = 0;
    unsigned unpaired = 0;
};

// Pairs every still unmatched entry with the first later entry that undoes
// it, whatever that one's entry was.
template <typename Event>
pairing_counts pair_opposites(const std::vector<Event>& events, std::vector<int>& table) {
    pairing_counts counts;
    for (std::size_t j = 0; j < events.size(); ++j) {
        if (!is_no_match(table[j])) continue;
        ++counts.unpaired;
        for (std::size_t k = j + 1; k < events.size(); ++k) {
            if (opposite_event(events[j], events[k])) {
                table[j] = self_match + static_cast<int>(k);
                table[k] = self_match + static_cast<int>(j);
                ++counts.paired;
                --counts.unpaired;
                break;
            }
        }
    }
    return counts;
}

}  // namespace

void match_result::add_move(const Move& move) {
    for (const event& e : compute_events(move)) move_events.push_back(e);
    boundaries.push_back(static_cast<unsigned>(move_events.size()));
    moves.push_back(move);
}

void match_result::remove_last_move() {
    moves.pop_back();
    boundaries.pop_back();
    move_events.resize(boundaries.back());
}

void match_result::match() {
    move_matches.assign(move_events.size(), no_match);
    board_matches.assign(board_events.size(), no_match);
    int last_matched = -1;

    for (std::size_t j = 0; j < move_events.size(); ++j) {
        for (std::size_t b = 0; b < board_events.size(); ++b) {
            if (is_no_match(board_matches[b]) && matching_event(move_events[j], board_events[b])) {
                move_matches[j] = static_cast<int>(b);
                board_matches[b] = static_cast<int>(j);
                last_matched = std::max(last_matched, static_cast<int>(b));
                break;
            }
        }
    }

    const pairing_counts moves_left = pair_opposites(move_events, move_matches);
    paired_moves = moves_left.paired;
    unmatched_moves = moves_left.unpaired;
    mark_owed_captures();

    pair_opposites(board_events, board_matches);

    unmatched_board = 0;
    crossing_board = 0;
    prefix_end = last_matched;
    if (last_matched >= 0) {
        int& prefix = prefix_end;
        // Board events right after the prefix that undo earlier ones belong to it.
        while (prefix + 1 < static_cast<int>(board_events.size()) && is_self_match(board_matches[prefix + 1]) &&
               partner(board_matches[prefix + 1]) < prefix + 1)
            ++prefix;
        for (int i = 0; i <= prefix; ++i) {
            if (is_no_match(board_matches[i]))
                ++unmatched_board;
            else if (is_self_match_greater(board_matches[i], prefix))
                ++crossing_board;
        }
    }

    first_moves_swapped = false;
    if (moves.size() >= 2) {
        int first_of_first = no_match;
        for (unsigned j = boundaries[0]; j < boundaries[1]; ++j)
            if (move_matches[j] < no_match) first_of_first = std::min(first_of_first, move_matches[j]);
        int last_of_second = 0;
        for (unsigned j = boundaries[1]; j < boundaries[2]; ++j)
            if (move_matches[j] < no_match) last_of_second = std::max(last_of_second, move_matches[j]);
        first_moves_swapped = first_of_first > last_of_second;
    }

    compute_move_order();
}

void match_result::mark_owed_captures() {
    owed.assign(move_events.size(), false);
    owed_captures = 0;
    for (std::size_t k = 0; k < moves.size(); ++k) {
        const unsigned captures_begin = boundaries[k] + 2;
        // Only a capture that the board showed lifted and put down owes its
        // pieces: a lifted piece alone may yet go back to its square, and a
        // capture back onto its origin looks like a touch.
        if (move_matches[boundaries[k]] >= no_match || move_matches[boundaries[k] + 1] >= no_match) continue;
        for (unsigned j = captures_begin; j < boundaries[k + 1]; ++j) {
            if (!is_no_match(move_matches[j])) continue;
            owed[j] = true;
            ++owed_captures;
            --unmatched_moves;
        }
    }
}

void match_result::compute_move_order() {
    order_flags.clear();
    std::set<int> seen;
    for (std::size_t k = 0; k < moves.size(); ++k) {
        int flag = 0;
        // Captured pieces come off whenever the player gets to it: only the
        // lift and the placement tell the order of the moves.
        for (unsigned j = boundaries[k]; j < boundaries[k + 1] && j < boundaries[k] + 2; ++j) {
            int d = move_matches[j];
            if (d >= no_match) continue;
            if (!seen.empty() && d < *seen.rbegin()) flag = *seen.begin() < d ? 1 : 2;
            seen.insert(d);
        }
        if (k > 0) order_flags.push_back(flag);
    }
}

int match_result::order_sum() const { return std::accumulate(order_flags.begin(), order_flags.end(), 0); }

bool match_result::last_move_is_king_move() const { return !moves.empty() && is_king(moves.back().piece); }

int match_result::matched_move_count(int k) const {
    k = std::clamp(k, 0, move_count());
    const int move_event_count = static_cast<int>(move_matches.size());
    const int board_event_count = static_cast<int>(board_matches.size());
    for (int m = k; m >= 0; --m) {
        int e = static_cast<int>(boundaries[m]);
        // The same stretch over paired board events as the prefix of match(),
        // kept within both tables.
        while (e + 1 < board_event_count && is_self_match(board_matches[e + 1]) &&
               partner(board_matches[e + 1]) < e + 1)
            ++e;
        e = std::min(e, move_event_count);
        bool complete = true;
        for (int i = 0; i < e && complete; ++i)
            complete = (!is_no_match(move_matches[i]) || is_owed(i)) && !is_self_match_greater(move_matches[i], e);
        if (complete) return m;
    }
    return 0;
}

bool match_result::ever_shown(const event& e) const {
    return seen_on_board(e) || (shown != nullptr && std::any_of(shown->begin(), shown->end(),
                                                                [&e](const event& b) { return matching_event(e, b); }));
}

bool match_result::seen_on_board(const event& e) const {
    // Seen is seen, even where the matching gave the board event to an earlier
    // move on the same square; events the reconstructor made do not count.
    return std::any_of(board_events.begin(), board_events.end(),
                       [&e](const indexed_event& b) { return b.index >= 0 && matching_event(e, b); });
}

int match_result::standing_move_count(int k) const {
    for (int m = std::clamp(k, 0, move_count()); m > 0; --m) {
        const int end = static_cast<int>(boundaries[m]);
        bool stands = true;
        for (int i = 0; i < m && stands; ++i) {
            const int lift = static_cast<int>(boundaries[i]);
            const bool seen = move_matches[lift] < no_match && move_matches[lift + 1] < no_match;
            for (int j = lift; j < static_cast<int>(boundaries[i + 1]) && stands; ++j) {
                const int code = move_matches[j];
                const bool explained = code < no_match || is_owed(j) || (is_self_match(code) && partner(code) < end);
                // A captured piece of a capture that the board showed is owed once
                // the move it was paired with is gone.
                stands = explained || (seen && j >= lift + 2);
            }
        }
        if (stands) return m;
    }
    return 0;
}

int match_result::compute_depth(bool stable, const Position& position) {
    const int n = move_count();
    auto legal_move_count = [&position] { return position.generate_moves().size(); };
    const bool king_still_moving = !stable && last_move_is_king_move();

    depth = 0;
    if (n == 0 || first_moves_swapped || order_sum() > 2) return depth;

    if (score() == 0) {
        if (king_still_moving) {
            depth = matched_move_count(n - 1);
            if (depth == 0 && legal_move_count() == 1) depth = 1;
        } else {
            depth = n;
        }
    } else if (score() == 1 && unmatched_moves == 1) {
        unsigned u = 0;
        while (u < move_matches.size() && !(is_no_match(move_matches[u]) && !is_owed(static_cast<int>(u)))) ++u;
        const bool capture_first = moves.front().is_capture();
        if (n == 1) {
            depth = legal_move_count() == 1 || capture_first ? 1 : 0;
        } else if (u < boundaries[n - 1] && !king_still_moving && (capture_first || legal_move_count() == 1)) {
            depth = n;
        } else {
            // Count the missing event as seen for a moment.
            move_matches[u] = 0;
            depth = matched_move_count(n - 1);
            move_matches[u] = no_match;
            if (depth == 0 && legal_move_count() == 1) depth = 1;
        }
    } else if (score() == 1 && unmatched_board == 1) {
        if (king_still_moving)
            depth = n > 1 ? matched_move_count(n - 1) : 0;
        else
            depth = n;
    }
    // Each of the rules below keeps back a doubtful move; the moves before it
    // are played only as far as they stand without it.
    // While the board is busy, a last move that the board showed only by its
    // lift, the rest taken from what earlier moves left over, may still turn
    // out to be a touch.
    if (!stable && depth >= 1) {
        const int k = depth - 1;
        int shown = 0, inferred = 0;
        for (unsigned j = boundaries[k]; j < boundaries[k + 1]; ++j) {
            const int code = move_matches[j];
            if ((code < no_match && board_events[code].index >= 0) || seen_on_board(move_events[j]))
                ++shown;
            else if (code < no_match || is_self_match(code))
                ++inferred;
        }
        const int lift = move_matches[boundaries[k]];
        if (shown == 1 && inferred > 0 && lift < no_match && board_events[lift].index >= 0)
            depth = standing_move_count(k);
    }
    // A lift put back at once, right after the events the line explains, was
    // a touch: the move that took it for its lift is not played.
    const int after = prefix_end + 1;
    if (prefix_end >= 0 && after < static_cast<int>(board_events.size()) && is_no_match(board_matches[after]) &&
        !board_events[after].removed) {
        for (int k = 0; k < depth; ++k) {
            const int lift = move_matches[boundaries[k]];
            if (lift < no_match && opposite_event(board_events[lift], board_events[after]) &&
                board_events[after].time - board_events[lift].time <= touch_seconds) {
                depth = standing_move_count(k);
                break;
            }
        }
    }
    // A piece put down by one move and captured by a later one may leave no
    // trace on the board (put down and lifted at once drops both events), but
    // then the board shows where the capture landed; any other line that needs
    // a landing the board never showed is no more than a guess, played only up
    // to that move.
    for (int k = 0; k < depth; ++k) {
        const int placement = static_cast<int>(boundaries[k]) + 1;
        if (!is_self_match_greater(move_matches[placement], static_cast<int>(boundaries[k + 1]) - 1)) continue;
        const int taken = partner(move_matches[placement]);
        const auto taker =
            static_cast<int>(std::upper_bound(boundaries.begin(), boundaries.end(), static_cast<unsigned>(taken)) -
                             boundaries.begin() - 1);
        // Only a capture takes a piece at once; the same piece moving on later
        // would have shown its landing.
        const bool captured = taken >= static_cast<int>(boundaries[taker]) + 2;
        if (!captured || !ever_shown(move_events[boundaries[taker] + 1])) {
            depth = standing_move_count(k);
            break;
        }
    }
    // A king's move ends where the king stood still: put down on a square of its way and left there
    // while the opponent made a move, it had arrived. A line that carries it further is a guess.
    for (int k = 0; k < depth; ++k) {
        if (is_king(moves[k].piece) && king_stood_on_its_way(k)) {
            depth = k;
            break;
        }
    }
    return depth;
}

bool match_result::king_stood_on_its_way(int k) const {
    const Move& move = moves[k];
    std::vector<int> way;
    int at = move.from;
    std::vector<int> stops = move.via;
    stops.push_back(move.to);
    for (int stop : stops) {
        const int rows = std::abs(square_row(stop) - square_row(at));
        if (rows == 0) return false;
        const int step = (square_to_cell(stop) - square_to_cell(at)) / rows;
        for (int cell = square_to_cell(at) + step; cell != square_to_cell(stop); cell += step)
            way.push_back(cell_to_square(cell));
        if (stop != move.to) way.push_back(stop);
        at = stop;
    }
    const bool white = is_white(move.piece);
    for (std::size_t i = 0; i < board_events.size(); ++i) {
        const indexed_event& put = board_events[i];
        if (put.removed || put.index < 0 || put.piece != piece_char(move.piece) ||
            std::find(way.begin(), way.end(), put.square) == way.end() || !is_self_match(board_matches[i]))
            continue;
        const int lifted = partner(board_matches[i]);
        if (lifted <= static_cast<int>(i)) continue;
        // The opponent put a piece down meanwhile, not back where it was lifted: a move of theirs came
        // between.
        for (int between = static_cast<int>(i) + 1; between < lifted; ++between) {
            const indexed_event& other = board_events[between];
            if (other.index < 0 || other.removed || is_white_piece(other.piece) == white) continue;
            bool put_back = false;
            for (int before = static_cast<int>(i) + 1; before < between && !put_back; ++before)
                put_back = opposite_event(board_events[before], other);
            if (!put_back) return true;
        }
    }
    return false;
}

std::set<int> match_result::matched_board_events(int m) const {
    m = std::clamp(m, 0, move_count());
    std::set<int> explained;
    for (unsigned j = 0; j < boundaries[m]; ++j)
        if (move_matches[j] < no_match) explained.insert(move_matches[j]);
    if (explained.empty()) return explained;
    const int top = *explained.rbegin();
    for (int i = 0; i <= top; ++i)
        if (is_self_match(board_matches[i]) && partner(board_matches[i]) <= top) explained.insert(i);
    return explained;
}

std::vector<event> match_result::unmatched_move_events(int m) const {
    m = std::clamp(m, 0, move_count());
    const int end = static_cast<int>(boundaries[m]);
    std::vector<event> missing;
    for (int j = 0; j < end; ++j)
        if ((is_no_match(move_matches[j]) && !is_owed(j)) || is_self_match_greater(move_matches[j], end - 1))
            missing.push_back(move_events[j]);
    return missing;
}

std::vector<event> match_result::owed_move_events(int m) const {
    m = std::clamp(m, 0, move_count());
    std::vector<event> removals;
    for (int j = 0; j < static_cast<int>(boundaries[m]); ++j)
        if (is_owed(j)) removals.push_back(move_events[j]);
    return removals;
}

std::vector<int> match_result::event_index_guesses() const {
    std::vector<int> guesses;
    for (std::size_t k = 0; k < moves.size(); ++k) {
        int guess = -1;
        for (unsigned j = boundaries[k]; j < boundaries[k + 1]; ++j) {
            int d = move_matches[j];
            if (d >= no_match) continue;
            int index = board_events[d].index;
            if (guess == -1 || index < guess) guess = index;
        }
        guesses.push_back(guess);
    }
    return guesses;
}

bool better_result(const match_result& a, const match_result& b) {
    if (a.first_moves_swapped != b.first_moves_swapped) return !a.first_moves_swapped;
    if (a.score() != b.score()) return a.score() < b.score();
    if (a.order_sum() != b.order_sum()) return a.order_sum() < b.order_sum();
    // A line that needs a landing the board never showed is a guess beside one that needs none.
    if (a.unshown_landings != b.unshown_landings) return a.unshown_landings < b.unshown_landings;
    // With something unexplained, one move alone is the weaker story.
    if (a.score() != 0 && a.move_count() != b.move_count()) {
        if (a.move_count() == 1) return false;
        if (b.move_count() == 1) return true;
    }
    if (a.paired_moves != b.paired_moves) return a.paired_moves < b.paired_moves;
    if (a.owed_captures != b.owed_captures) return a.owed_captures < b.owed_captures;
    if (a.move_count() != b.move_count()) return a.move_count() > b.move_count();
    if (a.unmatched_moves != b.unmatched_moves) return a.unmatched_moves < b.unmatched_moves;
    if (a.unmatched_board != b.unmatched_board) return a.unmatched_board < b.unmatched_board;
    if (a.crossing_board != b.crossing_board) return a.crossing_board < b.crossing_board;
    // All else equal, the line that accounts for more of what the board showed.
    return a.prefix_end > b.prefix_end;
}

std::size_t choose_best_result(const std::vector<match_result>& results) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < results.size(); ++i)
        if (better_result(results[i], results[best])) best = i;
    return best;
}

}  // namespace dam
