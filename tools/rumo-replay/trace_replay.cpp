/*
 * Replays a trace's calls in order into the library map. Resets and updates go straight to the
 * library. Reconstruct calls go through one library_feed per board, which also records how long
 * they took. With a want line, the last reconstructed PDN is read back and compared by longest
 * common subsequence. The comparison needs a start, which comes from the PDN's first tag or else
 * from the last reset's position.
 */
#include "tools/rumo-replay/trace_replay.h"

#include <map>

#include "library/event_codes.h"
#include "library/fen.h"
#include "library/position.h"
#include "library/rumo.h"
#include "tools/common/pdn_reader.h"
#include "tools/rumo-replay/library_feed.h"
#include "tools/rumo-replay/replay_score.h"

namespace replay {

trace_outcome replay_trace(void* map, const rumo_tools::call_trace& trace) {
    using rumo_tools::trace_call;
    trace_outcome outcome;
    // The start position of the last reset, for a trace without a reconstruct call.
    std::string start_position;
    std::map<std::string, library_feed> feeds;
    bool start_reversed = false;
    // start_reversed is set only by a plain reset; a FEN reset leaves it as it was.
    bool start_fen = false;
    for (const trace_call& call : trace.calls) {
        switch (call.what) {
        case trace_call::kind::reset:
            reset_game(map, call.board.c_str(), call.position_or_codes.c_str(), call.time, call.first_clock.c_str(),
                       call.second_clock.c_str(), call.text1.c_str(), call.text2.c_str(), call.text3.c_str(),
                       call.reversed);
            start_position = call.position_or_codes;
            start_reversed = call.reversed;
            start_fen = false;
            break;
        case trace_call::kind::reset_fen:
            reset_game_fen(map, call.board.c_str(), call.position_or_codes.c_str(), call.time, call.first_clock.c_str(),
                           call.second_clock.c_str(), call.text1.c_str(), call.text2.c_str(), call.text3.c_str(),
                           call.reversed);
            start_position = call.position_or_codes;
            start_fen = true;
            break;
        case trace_call::kind::update:
            update_game_events(map, call.board.c_str(), call.position_or_codes.c_str(), call.time,
                               call.first_clock.c_str(), call.second_clock.c_str());
            break;
        case trace_call::kind::reconstruct: {
            // The feed only asks for the game; the calls before went in as they stand.
            library_feed& feed = feeds.try_emplace(call.board, map, call.board, false).first->second;
            // Each reconstruct overwrites the PDN, so the outcome keeps the last one.
            outcome.pdn = feed.reconstruct(call.time);
            outcome.board = call.board;
            break;
        }
        }
    }
    // Timings from all boards are joined in board-name order, because std::map sorts by key.
    for (const auto& [board, feed] : feeds)
        outcome.reconstruct_seconds.insert(outcome.reconstruct_seconds.end(), feed.reconstruct_seconds().begin(),
                                           feed.reconstruct_seconds().end());
    if (!trace.want) return outcome;

    outcome.has_want = true;
    // The want line read from the game's start, which the PDN's FEN tag names.
    const library_game read = read_library_pdn(outcome.pdn);
    const std::string tag_end = "\"]";
    const std::size_t end = outcome.pdn.find(tag_end);
    // Everything up to the end of the first tag closed by a quoted value is copied as the want
    // line's head, so both lines are read from the same start.
    std::string want_pdn = end == std::string::npos ? "" : outcome.pdn.substr(0, end + tag_end.size()) + "\n";
    // Without such a tag, the last reset's position is used. A server position becomes a board
    // text with white to move.
    if (want_pdn.empty() && !start_position.empty()) {
        const dam::Position start =
            start_fen ? dam::read_fen(start_position)
                      : dam::string2position(dam::server_position_to_board(start_position, start_reversed) + "W");
        want_pdn = dam::write_fen(start, "[", "]") + "\n";
    }
    for (const std::string& move : *trace.want) want_pdn += move + " ";
    const std::vector<rumo_tools::PdnGame> wanted = rumo_tools::read_pdn(want_pdn);
    const std::vector<dam::Move> want_moves = wanted.empty() ? std::vector<dam::Move>{} : wanted.front().moves;
    if (!wanted.empty()) outcome.want_error = wanted.front().error;
    // A reader that stops without an error still yields fewer moves than the want line has words;
    // this check catches that.
    if (outcome.want_error.empty() && want_moves.size() != trace.want->size())
        outcome.want_error = "the want line holds moves the reader skipped";

    outcome.wanted = trace.want->size();
    outcome.common = common_moves(want_moves, read.moves);
    // wanted counts every move of the want line, so moves the reader skipped count as missing. For
    // example, with 10 wanted, 8 common and 9 read, 2 are missing and 1 is wrong.
    outcome.missing = outcome.wanted - outcome.common;
    outcome.wrong = read.moves.size() - outcome.common;
    outcome.setups = read.setups;
    outcome.unreadable = read.unreadable;
    outcome.exact = outcome.want_error.empty() && read.setups == 0 && read.unreadable == 0 && outcome.missing == 0 &&
                    outcome.wrong == 0;
    return outcome;
}

}  // namespace replay
