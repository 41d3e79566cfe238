/*
 * Reads the PDN the library gave back into one move list and scores it against the played moves.
 * Setup lines cut the text into stretches, so each stretch is parsed from its own position.
 * read_library_pdn collects the stretches and hands each to read_stretch, which appends its moves
 * and counts stretches the reader could not finish. common_moves compares two move lists, and
 * summarize condenses a list of timings.
 */
#include "tools/rumo-replay/replay_score.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tools/common/pdn_reader.h"

namespace replay {

namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The next search starts one past the last match, so overlapping matches count: "aaa" holds
    // "aa" twice.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void read_stretch(const std::string& text, library_game& game) {
    if (text.empty()) return;
    for (const rumo_tools::PdnGame& read : rumo_tools::read_pdn(text)) {
        game.moves.insert(game.moves.end(), read.moves.begin(), read.moves.end());
        if (!read.error.empty()) {
            // Only the first error text is kept, but every failing game is counted.
            ++game.unreadable;
            if (game.error.empty()) game.error = read.error;
        }
    }
}

}  // namespace

library_game read_library_pdn(const std::string& pdn) {
    library_game game;
    std::string stretch;
    std::istringstream lines(pdn);
    for (std::string line; std::getline(lines, line);) {
        // Every line is checked, setup and blank lines included, and so is a line with two clock
        // comments.
        if (count_of(line, "{[%clock ") != 1) ++game.lines_without_clock;
        if (line.rfind("/FEN ", 0) == 0) {
            // The stretch gathered so far is read before the setup starts a new one, which keeps
            // the moves in play order.
            read_stretch(stretch, game);
            ++game.setups;
            // The text between the leading slash and the next one becomes a bracketed tag that
            // heads the new stretch; without a closing slash, the rest of the line is taken.
            const auto end = line.find('/', 1);
            stretch.assign(1, '[');
            stretch.append(line, 1, end == std::string::npos ? std::string::npos : end - 1);
            stretch.append("]\n");
        } else {
            stretch += line + "\n";
        }
    }
    // The last stretch has no setup line after it to trigger its reading.
    read_stretch(stretch, game);
    return game;
}

std::size_t common_moves(const std::vector<dam::Move>& played, const std::vector<dam::Move>& read) {
    // This is a longest-common-subsequence table kept as two rows, filled from the back. Before
    // each swap, row holds the results for played from i+1 on and next those for played from i on.
    // For played a b c and read a c, the result is 2.
    std::vector<std::size_t> row(read.size() + 1, 0), next(read.size() + 1, 0);
    for (std::size_t i = played.size(); i-- > 0;) {
        for (std::size_t j = read.size(); j-- > 0;)
            next[j] = played[i] == read[j] ? row[j + 1] + 1 : std::max(row[j], next[j + 1]);
        std::swap(row, next);
    }
    return row[0];
}

timing_summary summarize(std::vector<double> seconds) {
    timing_summary summary;
    summary.calls = seconds.size();
    if (seconds.empty()) return summary;
    std::sort(seconds.begin(), seconds.end());
    auto at = [&](double fraction) {
        // This is the nearest rank. For 4 values, the median index is ceil(2)-1 = 1, the lower
        // middle value, and the 99th percentile index is ceil(3.96)-1 = 3. The min keeps rounding
        // inside the list.
        const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(seconds.size())) - 1);
        return seconds[std::min(index, seconds.size() - 1)];
    };
    summary.median = at(0.5);
    summary.percentile_99 = at(0.99);
    summary.maximum = seconds.back();
    return summary;
}

}  // namespace replay
