/*
 * Enumerates every line of exactly max_depth legal moves by making and unmaking moves on its own
 * copy of the position. It prunes moves whose events match no board event and passes each complete
 * line to consider_candidate, which matches, scores and keeps the lowest-scoring lines.
 */
#include "library/path_selector.h"

#include <algorithm>
#include <utility>

namespace dam {

path_selector::path_selector(const Position& position, std::vector<indexed_event> board_events) : position_(position) {
    current_.board_events = std::move(board_events);
}

void path_selector::run() {
    nodes = 0;
    search();
}

void path_selector::search() {
    ++nodes;
    if (current_.move_count() >= max_depth) {
        consider_candidate();
        return;
    }
    // With no board events no move can be explained, so this branch yields no candidate.
    if (current_.board_events.empty()) return;
    for (const Move& move : position_.generate_moves()) {
        // Every move of a candidate must account for something the board showed.
        if (!explains_some_board_event(move)) continue;
        current_.add_move(move);
        position_.make_move(move);
        search();
        position_.unmake_move(move);
        current_.remove_last_move();
    }
}

bool path_selector::explains_some_board_event(const Move& move) const {
    for (const event& e : compute_events(move))
        for (const indexed_event& b : current_.board_events)
            if (matching_event(e, b)) return true;
    return false;
}

unsigned path_selector::count_unshown_landings() const {
    unsigned unshown = 0;
    for (int k = 0; k < current_.move_count(); ++k) {
        const unsigned landing = current_.boundaries[static_cast<std::size_t>(k)] + 1;
        // A landing matched to a board event is skipped; an unmatched one counts only if shown
        // never contained it, which is why shown is set before this runs.
        if (current_.move_matches[landing] < no_match) continue;
        const event& placed = current_.move_events[landing];
        const bool seen = current_.ever_shown(placed);
        unshown += seen ? 0 : 1;
    }
    return unshown;
}

void path_selector::consider_candidate() {
    current_.shown = shown;
    current_.match();
    current_.unshown_landings = count_unshown_landings();
    if (current_.first_moves_swapped) return;
    if (!results.empty()) {
        // Lower scores win: a worse candidate is dropped, a better one clears the list and an
        // equal one is added.
        if (current_.score() > results.front().score()) return;
        if (current_.score() < results.front().score()) results.clear();
    }
    results.push_back(current_);
}

}  // namespace dam
