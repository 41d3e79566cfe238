// Processor time of the reconstruction over whole real games, and the node
// rates that size the deterministic search budgets.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "library/bitboard.h"
#include "library/match_result.h"
#include "library/move_reconstructor.h"
#include "library/path_selector.h"
#include "library/reconstructor_config.h"
#include "library/tree_walk.h"
#include "tools/common/pdn_reader.h"

namespace {

using dam::Move;
using dam::Position;

// Gives the processor time used by all threads of the process, in seconds, so time spent sleeping
// or waiting adds nothing, unlike a wall clock.
double process_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Read once, on first use, and shared by every benchmark: each .pdn file in RUMO_GAMES_DIR,
// keeping only games with at least one move and white to move at the start.
const std::vector<rumo_tools::PdnGame>& games() {
    static const std::vector<rumo_tools::PdnGame> all = [] {
        std::vector<rumo_tools::PdnGame> list;
        for (const auto& entry : std::filesystem::directory_iterator(RUMO_GAMES_DIR)) {
            if (entry.path().extension() != ".pdn") continue;
            for (auto& game : rumo_tools::read_pdn_file(entry.path().string()))
                if (!game.moves.empty() && game.start.is_white_to_move()) list.push_back(std::move(game));
        }
        return list;
    }();
    return all;
}

// Both callbacks do nothing, so the timings hold the reconstruction and not what is done with its
// moves or setups.
class silent_reconstructor : public dam::move_reconstructor {
public:
    using move_reconstructor::move_reconstructor;
    void on_play_move(const Move&) override {}
    void on_setup(const Position&) override {}
};

enum class handling { careful, sloppy };

// Feeds a game as a player shows it, seconds apart, and times every
// reconstruct call. A careful player lifts, places and takes the captured
// pieces; a sloppy one also touches pieces, takes captured pieces in any
// order, and now and then knocks a piece over and puts it back later.
void replay(const rumo_tools::PdnGame& game, handling hands, bool call_on_every_change,
            std::vector<double>& call_seconds) {
    // Seeded from the game's first line, so a sloppy replay of a game makes the same choices on
    // every run.
    std::mt19937 random(static_cast<unsigned>(game.first_line));
    // The board is a string of 50 characters, with square n at index n - 1 and '.' for an empty
    // square.
    std::string board = dam::board_printer::print(game.start).substr(0, 50);
    double time = 0;
    silent_reconstructor reconstructor(board, time);
    auto timed_reconstruct = [&] {
        const double start = process_seconds();
        reconstructor.reconstruct(time);
        call_seconds.push_back(process_seconds() - start);
    };
    // Each change edits one square and records the new board in the history at the current time.
    // The resulting events go to the reconstructor as unmatched, and in every-change mode a timed
    // call follows at once.
    auto change = [&](int square, char piece) {
        board[square - 1] = piece;
        reconstructor.add_unmatched_board_events(reconstructor.history.add_position(board, time));
        if (call_on_every_change) timed_reconstruct();
    };
    const bool sloppy = hands == handling::sloppy;
    for (const Move& move : game.moves) {
        // A sloppy player waits 1 to 12 seconds between moves (random() % 12 is 0 to 11); a
        // careful one always waits 4.
        time += sloppy ? 1.0 + static_cast<double>(random() % 12) : 4.0;
        // About one move in four, the sloppy player touches the piece first, lifting it and
        // putting it back 0.3 seconds later.
        if (sloppy && random() % 4 == 0) {
            change(move.from, '.');
            time += 0.3;
            change(move.from, dam::piece_char(move.piece));
        }
        // The moving piece is lifted; half a second later the target gets move.result, not
        // move.piece.
        change(move.from, '.');
        time += 0.5;
        auto captures = move.captures;
        // Half the sloppy captures are taken off in reverse order, and a third of sloppy moves
        // take them off before the piece lands.
        if (sloppy && random() % 2 == 0) std::reverse(captures.begin(), captures.end());
        const bool captures_first = sloppy && random() % 3 == 0;
        if (!captures_first) change(move.to, dam::piece_char(move.result));
        for (const auto& capture : captures) {
            time += 0.5;
            change(capture.first, '.');
        }
        if (captures_first) change(move.to, dam::piece_char(move.result));
        // One move in ten, a random square's piece is knocked over and put back two seconds later;
        // if that square is empty, nothing happens.
        if (sloppy && random() % 10 == 0) {
            const int square = 1 + static_cast<int>(random() % 50);
            const char piece = board[square - 1];
            if (piece != '.') {
                change(square, '.');
                time += 2.0;
                change(square, piece);
            }
        }
        if (!call_on_every_change) timed_reconstruct();
    }
    // One more timed call comes ten seconds after the last change, so each game adds one call
    // beyond those of its moves.
    time += 10;
    timed_reconstruct();
}

double percentile(std::vector<double> sorted, double p) {
    if (sorted.empty()) return 0;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

void BM_ReconstructCall(benchmark::State& state) {
    const bool every_change = state.range(0) != 0;
    const handling hands = state.range(1) != 0 ? handling::sloppy : handling::careful;
    std::vector<double> call_seconds;
    for (auto _ : state) {
        // Cleared per iteration, so the counters describe one pass over all games.
        call_seconds.clear();
        for (const auto& game : games()) replay(game, hands, every_change, call_seconds);
    }
    state.counters["calls"] = static_cast<double>(call_seconds.size());
    state.counters["median_ms"] = percentile(call_seconds, 0.5) * 1e3;
    state.counters["p99_ms"] = percentile(call_seconds, 0.99) * 1e3;
    state.counters["max_ms"] = percentile(call_seconds, 1.0) * 1e3;
}
// ArgsProduct gives four runs, every_change 1 or 0 with sloppy 0 or 1; with one iteration, each
// run replays every game once.
BENCHMARK(BM_ReconstructCall)
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->ArgNames({"every_change", "sloppy"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A board gone mad: random pieces lifted and dropped, seconds apart, with a
// reconstruct call after each change. The cost per call is what the search
// budgets bound.
void BM_ReconstructCallOnNoise(benchmark::State& state) {
    const char pieces[] = {'o', 'x', 'O', 'X'};
    std::vector<double> call_seconds;
    for (auto _ : state) {
        // Twelve fixed seeds of 150 steps each give 1,800 timed calls, with the same board
        // histories on every run.
        for (unsigned seed = 1; seed <= 12; ++seed) {
            std::mt19937 random(seed);
            std::string board = dam::board_printer::print(dam::initial_position()).substr(0, 50);
            double time = 0;
            silent_reconstructor reconstructor(board, time);
            for (int step = 0; step < 150; ++step) {
                time += static_cast<double>(random() % 40) / 10.0;
                const int square = 1 + static_cast<int>(random() % 50);
                // An occupied square is emptied three times in four. Otherwise, or when the square
                // is empty, one of the four piece characters lands there a third of the time; else
                // the board is unchanged, but the position is still added and a call timed.
                if (board[square - 1] != '.' && random() % 4 != 0)
                    board[square - 1] = '.';
                else if (random() % 3 == 0)
                    board[square - 1] = pieces[random() % 4];
                reconstructor.add_unmatched_board_events(reconstructor.history.add_position(board, time));
                const double start = process_seconds();
                reconstructor.reconstruct(time);
                call_seconds.push_back(process_seconds() - start);
            }
        }
    }
    state.counters["calls"] = static_cast<double>(call_seconds.size());
    state.counters["median_ms"] = percentile(call_seconds, 0.5) * 1e3;
    state.counters["p99_ms"] = percentile(call_seconds, 0.99) * 1e3;
    state.counters["max_ms"] = percentile(call_seconds, 1.0) * 1e3;
}
BENCHMARK(BM_ReconstructCallOnNoise)->Iterations(1)->Unit(benchmark::kMillisecond);

// Candidate searches as deep as the reconstructor allows, on the events of
// the next plies of real games: nodes per second of processor time.
void BM_SearchNodeRate(benchmark::State& state) {
    const int plies_shown = static_cast<int>(state.range(0));
    std::uint64_t nodes = 0;
    double seconds = 0;
    for (auto _ : state) {
        for (const auto& game : games()) {
            // Uses every seventh ply that leaves room for plies_shown further moves, skipping
            // positions with black to move.
            for (std::size_t ply = 0; ply + plies_shown <= game.moves.size(); ply += 7) {
                Position p = game.position_after(ply);
                if (!p.is_white_to_move()) continue;
                std::vector<dam::indexed_event> events;
                for (int k = 0; k < plies_shown; ++k)
                    for (const auto& e : dam::compute_events(game.moves[ply + k]))
                        events.emplace_back(e, static_cast<int>(events.size()));
                // The timing covers building the selector and one run at each depth from 1 to the
                // configured maximum, adding each run's nodes.
                const double start = process_seconds();
                dam::path_selector selector(p, events);
                for (int depth = 1; depth <= dam::configuration().max_candidate_moves; ++depth) {
                    selector.max_depth = depth;
                    selector.run();
                    nodes += selector.nodes;
                }
                seconds += process_seconds() - start;
            }
        }
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["nodes_per_s"] = static_cast<double>(nodes) / seconds;
    // Gives the nodes that 0.4 seconds of processor time allow at the measured rate; at 2,000,000
    // nodes per second that is 800,000.
    state.counters["budget_for_0.4s"] = 0.4 * static_cast<double>(nodes) / seconds;
}
BENCHMARK(BM_SearchNodeRate)->Arg(3)->Arg(5)->ArgName("plies_shown")->Iterations(1)->Unit(benchmark::kMillisecond);

// Setup repair walks from real positions towards the position a few plies
// later, deepening as the reconstructor does: nodes per second.
void BM_RepairWalkRate(benchmark::State& state) {
    const int plies = static_cast<int>(state.range(0));
    std::uint64_t nodes = 0;
    double seconds = 0;
    for (auto _ : state) {
        for (const auto& game : games()) {
            // Walks from every eleventh ply's position towards the position plies moves later,
            // with a fresh table shared by that start's deepening walks.
            for (std::size_t ply = 0; ply + plies <= game.moves.size(); ply += 11) {
                const dam::bitboard from = dam::to_bitboard(game.position_after(ply));
                const dam::bitboard to = dam::to_bitboard(game.position_after(ply + plies));
                const double start = process_seconds();
                dam::transposition_table<dam::draughts_node, 14> table;
                for (int depth = 1; depth <= plies; ++depth) {
                    dam::search_position_action action(to);
                    dam::draughts_node root{from};
                    dam::move_path path;
                    dam::walk_tree(table, root, path, depth, action);
                    nodes += action.nodes;
                    // Deepening stops at the first depth whose walk found any path; if none does,
                    // it goes on up to plies.
                    if (!action.paths.empty()) break;
                }
                seconds += process_seconds() - start;
            }
        }
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["nodes_per_s"] = static_cast<double>(nodes) / seconds;
    state.counters["budget_for_0.1s"] = 0.1 * static_cast<double>(nodes) / seconds;
}
BENCHMARK(BM_RepairWalkRate)->Arg(4)->ArgName("plies")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
