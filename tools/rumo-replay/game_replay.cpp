/*
 * Plays one game through a library_feed on simulated time that starts at 100 seconds. The feed is
 * reset first. Each move, plus any back-and-forth king moves the hands add before it, becomes
 * timed board reports from the hands, and each report reaches the feed with the clocks as they
 * stand then. The game is reconstructed at the chosen times, and a last reconstruction long after
 * the final report gives the PDN. Finally the hands' board is compared square by square with the
 * position the moves should have left.
 */
#include "tools/rumo-replay/game_replay.h"

#include <ostream>

#include "library/piece.h"
#include "tools/common/call_trace.h"
#include "tools/common/pdn_reader.h"
#include "tools/rumo-replay/library_feed.h"

namespace replay {

namespace {

constexpr double game_start_time = 100.0;
// Long enough after the last report for every event to be stable and every delay passed.
constexpr double final_quiet_time = 60.0;

}  // namespace

replayed_game replay_game(void* map, const std::string& board_id, const dam::Position& start,
                          const std::vector<dam::Move>& moves, hands& hands, bool reversed, const std::string& label,
                          int reconstruct_every, std::ostream* trace) {
    // A count of zero or below acts like 1.
    const bool every_report = reconstruct_every <= 1;
    replayed_game game;
    library_feed feed(map, board_id, reversed);
    feed.write_trace(trace);
    clock_readings remaining;
    double time = game_start_time;
    feed.reset(start, time, remaining, label);
    hands.start(start);

    dam::Position expected = start;
    bool white_moves = true;
    double turn_start = time;
    auto play = [&](const std::vector<board_report>& reports) {
        for (const board_report& report : reports) {
            // Before a report that arrives more than a second after the previous one, the game is
            // also asked for half a second earlier, while the player thinks. E.g. at time 110 with
            // a delay of 4, it is asked for at 113.5 and again at 114.
            if (every_report && report.delay > 1.0) feed.reconstruct(time + report.delay - 0.5);
            time += report.delay;
            clock_readings now = remaining;
            (white_moves ? now.white : now.black) -= time - turn_start;
            feed.report(report, time, now);
            if (every_report) feed.reconstruct(time);
        }
    };

    std::size_t played = 0;
    auto make = [&](const dam::Move& move) {
        // The side comes from the moving piece, so the extra king moves charge the right clock.
        white_moves = dam::is_white(move.piece);
        play(hands.carry_out(move));
        ++played;
        // With N = 3 the game is asked for after moves 3, 6, 9 and so on.
        if (!every_report && played % static_cast<std::size_t>(reconstruct_every) == 0) feed.reconstruct(time);
        (white_moves ? remaining.white : remaining.black) -= time - turn_start;
        turn_start = time;
        expected.make_move(move);
        game.moves.push_back(move);
    };
    for (const dam::Move& move : moves) {
        // The extra moves are also made on expected, so the board check covers them and they land
        // in game.moves.
        for (const dam::Move& extra : hands.back_and_forth(expected)) make(extra);
        make(move);
    }
    // Pieces still standing come off now, and their time is charged to the side that moved last.
    play(hands.finish());
    // Stops at the first square that differs.
    for (int square = 1; square <= 50 && game.board_error.empty(); ++square)
        if (hands.board().piece(square) != expected.piece(square))
            game.board_error = "square " + std::to_string(square) + " differs from the game";

    game.pdn = feed.reconstruct(time + final_quiet_time);
    game.complete = feed.complete();
    if (trace != nullptr) {
        std::vector<std::string> want;
        dam::Position position = start;
        // The want line replays game.moves from the start, extras included.
        for (const dam::Move& move : game.moves) {
            want.push_back(rumo_tools::pdn_move_text(position, move));
            position.make_move(move);
        }
        *trace << rumo_tools::trace_want_line(want);
    }
    game.reconstruct_seconds = feed.reconstruct_seconds();
    return game;
}

}  // namespace replay
