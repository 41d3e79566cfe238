#include "boards/draughts_move_finder.h"

#include <optional>

#include "boards/board.h"
#include "library/position.h"

namespace QVRProjects {
namespace {

std::optional<dam::Piece> PieceOfCode(int8_t code) {
    switch (code) {
    case PieceCode::Empty:
        return dam::empty_square;
    case PieceCode::WhiteMan:
        return dam::white_man;
    case PieceCode::BlackMan:
        return dam::black_man;
    case PieceCode::WhiteKing:
        return dam::white_king;
    case PieceCode::BlackKing:
        return dam::black_king;
    default:
        return std::nullopt;
    }
}

// The 50 squares of a board picture; none when a square holds an unknown code
// or a cell off the squares is not empty.
std::optional<dam::Position> PositionOf(const int8_t* cells) {
    dam::Position position;
    for (int n = 0; n < CQVRBoard::kSquares; ++n) {
        const std::optional<dam::Piece> piece = PieceOfCode(cells[CQVRBoard::CellOfSquare(n)]);
        if (!piece) return std::nullopt;
        position.set_piece(n + 1, *piece);
    }
    int occupiedCells = 0;
    for (int cell = 0; cell < CQVRBoard::kCells; ++cell) occupiedCells += cells[cell] != PieceCode::Empty;
    if (occupiedCells != position.piece_count()) return std::nullopt;
    return position;
}

// Whether the board shows the position after `move`; the board may not have
// crowned a man that just reached the far row yet.
bool Shows(const dam::Position& board, const dam::Position& played, const dam::Move& move) {
    for (int square = 1; square <= CQVRBoard::kSquares; ++square) {
        const dam::Piece shown = board.piece(square);
        const dam::Piece expected = played.piece(square);
        if (shown == expected) continue;
        const bool uncrowned = square == move.to && move.result != move.piece && shown == move.piece;
        if (!uncrowned) return false;
    }
    return true;
}

}  // namespace

std::string FindDraughtsMove(const int8_t* before, const int8_t* after) {
    const std::optional<dam::Position> from = PositionOf(before);
    const std::optional<dam::Position> to = PositionOf(after);
    if (!from || !to) return {};
    for (const bool whiteMoves : {true, false}) {
        dam::Position position = *from;
        position.white_to_move = whiteMoves ? 1 : 0;
        for (const dam::Move& move : position.generate_moves()) {
            dam::Position played = position;
            played.make_move(move);
            if (Shows(*to, played, move)) return move.notation();
        }
    }
    return {};
}

}  // namespace QVRProjects
