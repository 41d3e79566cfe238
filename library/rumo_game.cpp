/*
 * Keeps one board's game. A reset turns the server's position letters into board text and replaces
 * the reconstructor state with a fresh one. Each update applies the new square changes to the
 * board and passes every resulting position's unmatched events to the reconstructor. The FEN reset
 * maps a Position to server letters, runs the text reset, and then restores the side to move.
 */
#include "library/rumo_game.h"

#include <stdexcept>

#include "library/event_codes.h"

namespace dam {

namespace {

// Twenty black men, ten empty squares and twenty white men, in board_printer letters.
const std::string initial_board = "xxxxxxxxxxxxxxxxxxxx..........oooooooooooooooooooo";

}  // namespace

rumo_game::rumo_game() : pdn_reconstructor(initial_board, 0), board(initial_board) {
    pdn_reconstructor::reset(initial_board);
}

void rumo_game::reset(const std::string& position, const std::string& white_clock, const std::string& black_clock,
                      double time, const std::string&, const std::string&, const std::string&, bool reversed_board) {
    const std::string converted = server_position_to_board(position, reversed_board);
    // The fresh state is built completely before being assigned. If conversion throws, the game
    // stays as it was. The assignment replaces only the pdn_reconstructor part, so the fields
    // below are set afterwards.
    pdn_reconstructor fresh(converted, time);
    fresh.reset(converted);
    fresh.start_white_clock = white_clock;
    fresh.start_black_clock = black_clock;
    fresh.setup_position = fresh.position;

    static_cast<pdn_reconstructor&>(*this) = fresh;
    // Cleared so that the next update must send the code text from its start.
    event_codes.clear();
    board = converted;
    reversed = reversed_board;
}

void rumo_game::reset(const Position& start, const std::string& white_clock, const std::string& black_clock,
                      double time, bool reversed_board) {
    const std::string text = board_printer::print(start).substr(0, 50);
    // The server's letters, so that both resets start a game alike.
    std::string server_text;
    for (char c : text) server_text += c == 'o' ? 'P' : c == 'x' ? 'B' : c == 'O' ? 'p' : c == 'X' ? 'b' : '.';
    if (reversed_board) server_text.assign(server_text.rbegin(), server_text.rend());
    reset(server_text, white_clock, black_clock, time, "", "", "", reversed_board);
    // The game's first entry is the start as given, with its side to move; black's first move then
    // belongs to move 1.
    position.white_to_move = start.white_to_move;
    played.front().position = position;
    setup_position = position;
    move_number = position.is_white_to_move() ? 0 : 1;
}

void rumo_game::update_events(const std::string& codes, double time, const std::string& first_clock,
                              const std::string& second_clock) {
    // A reversed board reports black's clock first, so the two texts swap.
    white_clock = reversed ? second_clock : first_clock;
    black_clock = reversed ? first_clock : second_clock;
    // Checks that the taken text is a prefix of the new one. After "ab12", the text "ab12cd"
    // passes and only "cd" is decoded, while a shorter or different text throws.
    if (codes.compare(0, event_codes.size(), event_codes) != 0)
        throw std::runtime_error("Error in rumo_game::update: event sequence does not include previous one!");

    // Decoded whole first, so that a bad code refuses the text before anything changes.
    const auto changes = decode_event_codes(std::string_view(codes).substr(event_codes.size()), reversed);
    for (const square_change& change : changes) {
        // Squares are numbered from 1, so square 1 is index 0. Each change records its own history
        // position, all sharing the call's time.
        board[static_cast<std::size_t>(change.square - 1)] = change.piece;
        add_unmatched_board_events(history.add_position(board, time));
    }
    event_codes = codes;
}

}  // namespace dam
