/*
 * Translates between the hall's two-character event codes (a square character, then a piece letter
 * or a clearing mark) and 50-character board texts. In a board text, square s is at index s-1, 'P'
 * and 'B' are men, 'p' and 'b' are kings, and '.' is empty. The file also converts board texts to
 * and from the rules library's positions. It searches for a short line of legal moves linking two
 * board texts and makes names usable as file names.
 */
#include "tools/rumo-server/board_codes.h"

#include <algorithm>
#include <functional>

namespace rumoserver {

namespace {

// The square (1..50) of an event code's first character, 0 for none.
int SquareOfCode(char c)
{
    // '0'..'9' give n 1..10, 'A'..'Z' give 11..36 and 'a'..'n' give 37..50. The square is 51-n, so
    // '0' is square 50 and 'n' is square 1.
    int n = 0;
    if (c >= '0' && c <= '9')
        n = c - '0' + 1;
    else if (c >= 'A' && c <= 'Z')
        n = c - 'A' + 11;
    else if (c >= 'a' && c <= 'n')
        n = c - 'a' + 37;
    return n == 0 ? 0 : 51 - n;
}

char CodeOfSquare(int square)
{
    // This is the inverse of SquareOfCode: square 50 gives '0' and square 1 gives 'n'.
    const int n = 51 - square;
    if (n <= 10)
        return static_cast<char>('0' + n - 1);
    if (n <= 36)
        return static_cast<char>('A' + n - 11);
    return static_cast<char>('a' + n - 37);
}

bool IsPiece(char c)
{
    return c == 'P' || c == 'B' || c == 'p' || c == 'b';
}

char LetterOf(dam::Piece piece)
{
    switch (piece) {
    case dam::white_man:
        return 'P';
    case dam::black_man:
        return 'B';
    case dam::white_king:
        return 'p';
    case dam::black_king:
        return 'b';
    default:
        return '.';
    }
}

}  // namespace

std::optional<SequenceValue> ParseSequence(const std::string& value)
{
    const std::size_t colon = value.find(':');
    // The value must be '@', at least one digit, then a colon. The head keeps the colon, so
    // "@12:3P" splits into "@12:" and "3P".
    if (value.size() < 3 || value[0] != '@' || colon == std::string::npos || colon == 1
        || value.find_first_not_of("0123456789", 1) != colon)
        return std::nullopt;
    SequenceValue sequence{value.substr(0, colon + 1), value.substr(colon + 1)};
    while (!sequence.codes.empty() && (sequence.codes.back() == '\n' || sequence.codes.back() == '\r'))
        sequence.codes.pop_back();
    return sequence;
}

std::string PositionFromEventCodes(const std::string& codes, std::string board)
{
    // The board is padded or cut to 50 squares. Codes apply in pairs and in order, so a later pair
    // for a square wins. A pair with an unknown square is skipped, and a lone last character is
    // ignored.
    board.resize(50, '.');
    for (std::size_t i = 0; i + 1 < codes.size(); i += 2) {
        const int square = SquareOfCode(codes[i]);
        if (square == 0)
            continue;
        // Any second character that is not a piece letter clears the square.
        board[static_cast<std::size_t>(square - 1)] = IsPiece(codes[i + 1]) ? codes[i + 1] : '.';
    }
    return board;
}

std::string EventCode(int square, char piece)
{
    return std::string{CodeOfSquare(square), IsPiece(piece) ? piece : '_'};
}

std::string CodesBetween(const std::string& from, const std::string& to)
{
    // Both texts need at least 50 characters. All clearings come before all fillings, so a square
    // that changes from one piece to another ends filled when the codes are applied in order.
    std::string emptied, filled;
    for (int s = 1; s <= 50; ++s) {
        const char before = from[static_cast<std::size_t>(s - 1)];
        const char after = to[static_cast<std::size_t>(s - 1)];
        if (before == after)
            continue;
        if (IsPiece(before))
            emptied += EventCode(s, '.');
        if (IsPiece(after))
            filled += EventCode(s, after);
    }
    return emptied + filled;
}

std::string CodesOfMove(const dam::Move& move)
{
    // The target square gets the move's result piece, so a promotion arrives as a king. Each
    // captured square is cleared.
    std::string codes = EventCode(move.from, '.') + EventCode(move.to, LetterOf(move.result));
    for (const auto& [square, piece] : move.captures)
        codes += EventCode(square, '.');
    return codes;
}

bool HasBothSides(const std::string& position)
{
    return position.find_first_of("Pp") != std::string::npos && position.find_first_of("Bb") != std::string::npos;
}

dam::Position ToRules(const std::string& position, bool whiteToMove)
{
    dam::Position rules;
    for (int s = 1; s <= 50; ++s) {
        switch (position[static_cast<std::size_t>(s - 1)]) {
        case 'P':
            rules.set_piece(s, dam::white_man);
            break;
        case 'B':
            rules.set_piece(s, dam::black_man);
            break;
        case 'p':
            rules.set_piece(s, dam::white_king);
            break;
        case 'b':
            rules.set_piece(s, dam::black_king);
            break;
        default:
            // Any character other than the four piece letters, '.' included, becomes an empty
            // square.
            rules.set_piece(s, dam::empty_square);
        }
    }
    rules.white_to_move = whiteToMove ? 1 : 0;
    return rules;
}

std::string FromRules(const dam::Position& position)
{
    std::string text(50, '.');
    for (int s = 1; s <= 50; ++s)
        text[static_cast<std::size_t>(s - 1)] = LetterOf(position.piece(s));
    return text;
}

// Equal texts give an empty line. Otherwise the search deepens one ply at a time and tries white
// to move before black at each depth, so the shortest line is found first. nullopt means no line
// of at most maxPlies moves exists.
std::optional<std::vector<dam::Move>> LineBetween(const std::string& from, const std::string& to, int maxPlies)
{
    if (from == to)
        return std::vector<dam::Move>{};
    std::vector<dam::Move> line;
    // Depth first, shortest lines first; a line never gains pieces, so a
    // position with fewer pieces than the goal ends its branch.
    const auto goalPieces = static_cast<std::ptrdiff_t>(50 - std::count(to.begin(), to.end(), '.'));
    std::function<bool(dam::Position&, int)> search = [&](dam::Position& position, int depth) {
        if (depth == 0)
            return FromRules(position) == to;
        for (const dam::Move& move : position.generate_moves()) {
            position.make_move(move);
            line.push_back(move);
            const std::string now = FromRules(position);
            const auto pieces = static_cast<std::ptrdiff_t>(50 - std::count(now.begin(), now.end(), '.'));
            // A capture can only lower the piece count, so once it falls below the goal's count no
            // deeper search can match the goal.
            if (pieces >= goalPieces && search(position, depth - 1))
                return true;
            line.pop_back();
            // Moves are undone in reverse order so the position is restored for the next
            // candidate. A successful branch returns without undoing, which keeps line filled.
            position.unmake_move(move);
        }
        return false;
    };
    for (int depth = 1; depth <= maxPlies; ++depth)
        for (const bool white : {true, false}) {
            dam::Position position = ToRules(from, white);
            line.clear();
            if (search(position, depth))
                return line;
        }
    return std::nullopt;
}

std::string SafeFileName(const std::string& name)
{
    // Each byte outside letters, digits, '-' and '_' becomes '_', so "a/b.c" gives "a_b_c". An
    // empty name gives "_".
    std::string safe = name;
    for (char& c : safe) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain)
            c = '_';
    }
    return safe.empty() ? "_" : safe;
}

}  // namespace rumoserver
