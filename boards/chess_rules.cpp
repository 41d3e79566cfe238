/*
 * Generates legal chess moves on a 64-cell board and plays them, with white moving towards row 0.
 * GenerateMoves walks the cells the mask allows and hands each piece of the side to a Generator,
 * which builds candidate moves for that piece's kind and passes every one through Add. Add plays
 * the candidate on a copy with ApplyMove and drops it when IsAttacked finds the mover's king
 * attacked afterwards, so generation, ApplyMove and IsAttacked must agree on how each move kind is
 * encoded. IsAttacked searches outward from the target cell for each kind of attacker, instead of
 * generating the opponent's moves.
 */
#include "boards/chess_rules.h"

#include <algorithm>
#include <cstring>

namespace QVRProjects::chess {
namespace {

// Offsets are row first, then column; the four tables serve both move generation and attack
// detection.
constexpr int kKnightSteps[8][2] = {{-2, -1}, {-2, 1}, {-1, -2}, {-1, 2}, {1, -2}, {1, 2}, {2, -1}, {2, 1}};
constexpr int kKingSteps[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
constexpr int kStraight[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
constexpr int kDiagonal[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};

bool OnBoard(int row, int col) { return row >= 0 && row < 8 && col >= 0 && col < 8; }
int CellAt(int row, int col) { return row * 8 + col; }

// Piece kind without colour: 1 pawn, 2 rook, 3 knight, 4 bishop, 5 king, 6 queen.
int KindOf(int8_t p) { return IsWhite(p) ? p : (IsBlack(p) ? p - 6 : 0); }
bool IsOwn(int8_t p, bool white) { return white ? IsWhite(p) : IsBlack(p); }
// Inverse of KindOf for one side: Colored(5, false) gives 11, the black king.
int8_t Colored(int kind, bool white) { return static_cast<int8_t>(white ? kind : kind + 6); }

// Along each direction only the first piece met counts: it attacks only if it is one of the two
// codes a and b, and any piece in front of it blocks.
bool RayAttacks(const int8_t* board, int row, int col, const int (&dirs)[4][2], int8_t a, int8_t b) {
    for (const auto& d : dirs) {
        for (int r = row + d[0], c = col + d[1]; OnBoard(r, c); r += d[0], c += d[1]) {
            const int8_t p = board[CellAt(r, c)];
            if (p == Empty) continue;
            if (p == a || p == b) return true;
            break;
        }
    }
    return false;
}

class Generator {
public:
    // The board and the output vector are held by pointer and reference, not copied, so both must
    // outlive the generator. The king cell is looked up once, from the position before any move.
    Generator(const int8_t* board, bool white, int32_t rules, std::vector<Move>& out, size_t limit)
        : board_(board), white_(white), rules_(rules), out_(out), limit_(limit), king_(KingCell(board, white)) {}

    // Dispatches on the colourless kind: a queen combines rook and bishop rays, only the king also
    // tries castling, and empty or unknown codes yield nothing.
    void PieceMoves(int cell) {
        const int row = cell / 8, col = cell % 8;
        switch (KindOf(board_[cell])) {
        case 1:
            PawnMoves(cell, row, col);
            break;
        case 2:
            Rays(cell, row, col, kStraight);
            break;
        case 3:
            Steps(cell, row, col, kKnightSteps);
            break;
        case 4:
            Rays(cell, row, col, kDiagonal);
            break;
        case 5:
            Steps(cell, row, col, kKingSteps);
            Castlings(cell, row, col);
            break;
        case 6:
            Rays(cell, row, col, kStraight);
            Rays(cell, row, col, kDiagonal);
            break;
        default:
            break;
        }
    }

private:
    void Add(Move m) {
        // The limit counts entries already in out_, not only those added by this call.
        if (out_.size() >= limit_) return;
        // Without a king of the side to move there is nothing to leave in check.
        if (king_ >= 0) {
            int8_t after[kCells];
            std::memcpy(after, board_, kCells);
            ApplyMove(after, m);
            // king_ is the cell before the move, so it is looked up again when the king itself
            // moved, castling included.
            const bool kingMoves = board_[m.from] == Colored(5, white_);
            const int king = kingMoves ? KingCell(after, white_) : king_;
            if (IsAttacked(after, king, !white_)) return;
        }
        out_.push_back(m);
    }

    void AddTo(int from, int to, int8_t kind = Plain) {
        Move m;
        m.from = static_cast<int8_t>(from);
        m.to = static_cast<int8_t>(to);
        m.kind = kind;
        Add(m);
    }

    // Empty cells and enemy pieces can be entered, while a cell holding one of the side's own
    // pieces cannot.
    bool Enterable(int cell) const { return !IsOwn(board_[cell], white_); }

    // Knight and king jumps: each target is tried on its own, so pieces in between never block.
    void Steps(int from, int row, int col, const int (&steps)[8][2]) {
        for (const auto& s : steps) {
            const int r = row + s[0], c = col + s[1];
            if (OnBoard(r, c) && Enterable(CellAt(r, c))) AddTo(from, CellAt(r, c));
        }
    }

    // Each ray adds every empty cell and the first enemy piece, then stops. One of the side's own
    // pieces stops it without a move.
    void Rays(int from, int row, int col, const int (&dirs)[4][2]) {
        for (const auto& d : dirs) {
            for (int r = row + d[0], c = col + d[1]; OnBoard(r, c); r += d[0], c += d[1]) {
                const int to = CellAt(r, c);
                if (!Enterable(to)) break;
                AddTo(from, to);
                if (board_[to] != Empty) break;
            }
        }
    }

    void PawnStep(int from, int to) {
        // Reaching the far row yields four moves, one per promotion piece with the queen first.
        // White promotes on row 0 and black on row 7.
        if (to / 8 == (white_ ? 0 : 7)) {
            for (int8_t kind : {PromoteQueen, PromoteRook, PromoteBishop, PromoteKnight}) AddTo(from, to, kind);
        } else {
            AddTo(from, to);
        }
    }

    void PawnMoves(int from, int row, int col) {
        const int dir = white_ ? -1 : 1;
        const int ahead = row + dir;
        if (!OnBoard(ahead, col)) return;
        if (board_[CellAt(ahead, col)] == Empty) {
            PawnStep(from, CellAt(ahead, col));
            const int startRow = white_ ? 6 : 1;
            // The double step is tried only when the single step was free. From the start row its
            // cell is always on the board: for white, row 6 to 5 to 4.
            if (row == startRow && board_[CellAt(ahead + dir, col)] == Empty) AddTo(from, CellAt(ahead + dir, col));
        }
        const int epRow = white_ ? 3 : 4;
        const int8_t enemyPawn = white_ ? BlackPawn : WhitePawn;
        for (int dc : {-1, 1}) {
            const int c = col + dc;
            if (!OnBoard(ahead, c)) continue;
            const int to = CellAt(ahead, c);
            if (IsPiece(board_[to]) && !IsOwn(board_[to], white_)) {
                PawnStep(from, to);
            } else if (board_[to] == Empty && row == epRow && board_[CellAt(row, c)] == enemyPawn &&
                       board_[CellAt(row + 2 * dir, c)] == Empty) {
                // The enemy pawn may just have passed with a double step.
                AddTo(from, to, EnPassant);
            }
        }
    }

    void Castlings(int kingCell, int row, int col) {
        // Only from the back rank. Standard rules also need the king on column 4 and a rook on
        // column 0 or 7, while Chess960 takes any rook of the side on that rank.
        if (row != (white_ ? 7 : 0)) return;
        if (rules_ != kChess960Rules && col != 4) return;
        const int8_t rook = Colored(2, white_);
        for (int rookCol = 0; rookCol < 8; ++rookCol) {
            if (rookCol == col || board_[CellAt(row, rookCol)] != rook) continue;
            if (rules_ != kChess960Rules && rookCol != 0 && rookCol != 7) continue;
            const bool shortSide = rookCol > col;
            // The destinations are fixed whatever the start columns: king 6 and rook 5 on the
            // short side, king 2 and rook 3 on the long side.
            const int kingTo = shortSide ? 6 : 2, rookTo = shortSide ? 5 : 3;
            const int lo = std::min({col, rookCol, kingTo, rookTo});
            const int hi = std::max({col, rookCol, kingTo, rookTo});
            bool clear = true;
            // Every cell spanned by king, rook and both destinations must be empty, apart from the
            // king's and rook's own cells. Standard white short castling (king 4, rook 7) needs
            // columns 5 and 6 empty.
            for (int c = lo; c <= hi && clear; ++c) clear = c == col || c == rookCol || board_[CellAt(row, c)] == Empty;
            // The king may not start on, pass through or land on an attacked cell; in that example
            // columns 4 to 6 are tested.
            for (int c = std::min(col, kingTo); c <= std::max(col, kingTo) && clear; ++c)
                clear = !IsAttacked(board_, CellAt(row, c), !white_);
            if (!clear) continue;
            Move m;
            m.from = static_cast<int8_t>(kingCell);
            // A king that stays put is written as taking its rook, so the move keeps two cells.
            m.to = static_cast<int8_t>(CellAt(row, kingTo == col ? rookCol : kingTo));
            m.kind = Castling;
            m.rookFrom = static_cast<int8_t>(CellAt(row, rookCol));
            m.rookTo = static_cast<int8_t>(CellAt(row, rookTo));
            // Add still checks the final position like any other move.
            Add(m);
        }
    }

    const int8_t* board_;
    bool white_;
    int32_t rules_;
    std::vector<Move>& out_;
    size_t limit_;
    int king_;
};

}  // namespace

bool IsAttacked(const int8_t* board, int cell, bool byWhite) {
    const int row = cell / 8, col = cell % 8;
    const int8_t pawn = Colored(1, byWhite), rook = Colored(2, byWhite), knight = Colored(3, byWhite);
    const int8_t bishop = Colored(4, byWhite), king = Colored(5, byWhite), queen = Colored(6, byWhite);
    // A white pawn attacks upwards, so it stands one row below the cell.
    const int pawnRow = row + (byWhite ? 1 : -1);
    for (int dc : {-1, 1})
        if (OnBoard(pawnRow, col + dc) && board[CellAt(pawnRow, col + dc)] == pawn) return true;
    // Knight and king steps are symmetric, so stepping out from the target finds the pieces that
    // could step onto it.
    for (const auto& s : kKnightSteps)
        if (OnBoard(row + s[0], col + s[1]) && board[CellAt(row + s[0], col + s[1])] == knight) return true;
    for (const auto& s : kKingSteps)
        if (OnBoard(row + s[0], col + s[1]) && board[CellAt(row + s[0], col + s[1])] == king) return true;
    // A queen counts on both kinds of line.
    return RayAttacks(board, row, col, kStraight, rook, queen) || RayAttacks(board, row, col, kDiagonal, bishop, queen);
}

// Scans from cell 0, so with two kings of one colour the lower cell is returned.
int KingCell(const int8_t* board, bool white) {
    const int8_t king = Colored(5, white);
    for (int i = 0; i < kCells; ++i)
        if (board[i] == king) return i;
    return -1;
}

void GenerateMoves(const int8_t* board, bool white, uint64_t fromMask, int32_t rules, std::vector<Move>& out,
                   size_t limit) {
    Generator generator(board, white, rules, out, limit);
    for (int cell = 0; cell < kCells; ++cell)
        if ((fromMask >> cell & 1) != 0 && IsOwn(board[cell], white)) generator.PieceMoves(cell);
}

void ApplyMove(int8_t* board, const Move& move) {
    const int8_t piece = board[move.from];
    const bool white = IsWhite(piece);
    switch (move.kind) {
    case Castling: {
        // The king's cell comes from the rook's destination: rookTo 61 (row 7, column 5) puts the
        // king on 62, and any other column puts it on column 2 of that row. Both start cells are
        // cleared before either piece is placed, so a Chess960 king may land where its rook stood.
        const int kingTo = (move.rookTo / 8) * 8 + (move.rookTo % 8 == 5 ? 6 : 2);
        board[move.from] = Empty;
        board[move.rookFrom] = Empty;
        board[kingTo] = piece;
        board[move.rookTo] = Colored(2, white);
        return;
    }
    case EnPassant:
        // The captured pawn stands on the mover's row and the target's column, so a move from 27
        // to 18 clears cell 26.
        board[(move.from / 8) * 8 + move.to % 8] = Empty;
        break;
    default:
        break;
    }
    board[move.from] = Empty;
    // Promotions keep the colour of the moving pawn. Every other kind moves the piece unchanged,
    // and a capture simply overwrites the target.
    switch (move.kind) {
    case PromoteQueen:
        board[move.to] = Colored(6, white);
        break;
    case PromoteRook:
        board[move.to] = Colored(2, white);
        break;
    case PromoteBishop:
        board[move.to] = Colored(4, white);
        break;
    case PromoteKnight:
        board[move.to] = Colored(3, white);
        break;
    default:
        board[move.to] = piece;
        break;
    }
}

}  // namespace QVRProjects::chess
