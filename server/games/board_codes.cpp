/*
 * Converts between the hall's 50-letter board texts, its two-character event codes and the rules
 * library's dam::Position, and searches for lines of moves that turn one board into another. The
 * square character of an event code counts backwards, so '0' is square 50 and 'n' is square 1.
 * WalkLines is the one search: an iterative-deepening, depth-first walk with pruning, whose
 * callback decides when to stop. LineBetween, CountLines and LinesInCommon run it one or more
 * times on a shared node count, so one budget covers all their walks.
 */
#include "server/games/board_codes.h"

#include <algorithm>
#include <functional>

namespace rumoserver {

// Digits map to n 1..10, capitals to 11..36 and 'a'..'n' to 37..50, and the square is 51-n: 'A'
// gives n 11 and so square 40. Any other character gives 0.
int SquareOfCode(char c) {
    int n = 0;
    if (c >= '0' && c <= '9')
        n = c - '0' + 1;
    else if (c >= 'A' && c <= 'Z')
        n = c - 'A' + 11;
    else if (c >= 'a' && c <= 'n')
        n = c - 'a' + 37;
    return n == 0 ? 0 : 51 - n;
}

namespace {

// Inverse of SquareOfCode, meaningful only for squares 1..50: square 40 gives n 11 and so 'A'.
char CodeOfSquare(int square) {
    const int n = 51 - square;
    if (n <= 10) return static_cast<char>('0' + n - 1);
    if (n <= 36) return static_cast<char>('A' + n - 11);
    return static_cast<char>('a' + n - 37);
}

bool IsPiece(char c) { return c == 'P' || c == 'B' || c == 'p' || c == 'b'; }

// Kings are the lower-case letters; any other value, the empty square included, becomes '.'.
char LetterOf(dam::Piece piece) {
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

// Needs '@', at least one digit, then the first ':': "@12:xy" splits into head "@12:" and codes
// "xy", while "@:" and "@1x:" give none.
std::optional<SequenceValue> ParseSequence(const std::string& value) {
    const std::size_t colon = value.find(':');
    if (value.size() < 3 || value[0] != '@' || colon == std::string::npos || colon == 1 ||
        value.find_first_not_of("0123456789", 1) != colon)
        return std::nullopt;
    SequenceValue sequence{value.substr(0, colon + 1), value.substr(colon + 1)};
    // A trailing CR and LF are dropped, so a value read together with its line end parses the
    // same.
    while (!sequence.codes.empty() && (sequence.codes.back() == '\n' || sequence.codes.back() == '\r'))
        sequence.codes.pop_back();
    return sequence;
}

std::string PositionFromEventCodes(const std::string& codes, std::string board) {
    // The board is padded with empty squares, or cut, to 50 letters; codes are read in pairs, and
    // a trailing odd character is ignored.
    board.resize(50, '.');
    for (std::size_t i = 0; i + 1 < codes.size(); i += 2) {
        const int square = SquareOfCode(codes[i]);
        if (square == 0) continue;
        // A second character that is not a piece letter, such as '_' or '.', empties the square.
        board[static_cast<std::size_t>(square - 1)] = IsPiece(codes[i + 1]) ? codes[i + 1] : '.';
    }
    return board;
}

std::string EventCode(int square, char piece) {
    // An empty square is written as '_', so EventCode(1, '.') gives "n_".
    return std::string{CodeOfSquare(square), IsPiece(piece) ? piece : '_'};
}

std::string CodesBetween(const std::string& from, const std::string& to) {
    std::string emptied, filled;
    // Reads squares 1..50 of both texts, so each must hold 50 letters. A changed square gives an
    // emptying code when it held a piece and a filling code when it now holds one, so a white man
    // replaced by a black king yields both.
    for (int s = 1; s <= 50; ++s) {
        const char before = from[static_cast<std::size_t>(s - 1)];
        const char after = to[static_cast<std::size_t>(s - 1)];
        if (before == after) continue;
        if (IsPiece(before)) emptied += EventCode(s, '.');
        if (IsPiece(after)) filled += EventCode(s, after);
    }
    return emptied + filled;
}

std::string CodesOfMove(const dam::Move& move) {
    // The origin is emptied and the destination filled with the piece the move ends as, which is
    // the king letter for a man that is crowned; then each captured square is emptied.
    std::string codes = EventCode(move.from, '.') + EventCode(move.to, LetterOf(move.result));
    for (const auto& [square, piece] : move.captures) codes += EventCode(square, '.');
    return codes;
}

bool HasBothSides(const std::string& position) {
    return position.find_first_of("Pp") != std::string::npos && position.find_first_of("Bb") != std::string::npos;
}

// Any letter other than the four piece letters becomes an empty square.
dam::Position ToRules(const std::string& position, bool whiteToMove) {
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
            rules.set_piece(s, dam::empty_square);
        }
    }
    rules.white_to_move = whiteToMove ? 1 : 0;
    return rules;
}

std::string FromRules(const dam::Position& position) {
    std::string text(50, '.');
    for (int s = 1; s <= 50; ++s) text[static_cast<std::size_t>(s - 1)] = LetterOf(position.piece(s));
    return text;
}

namespace {

// Squares of the goal that hold a piece of the side which `now` does not hold there: each
// move of that side fills at most one of them.
int Missing(const std::string& now, const std::string& goal, bool white) {
    int missing = 0;
    for (std::size_t i = 0; i < goal.size(); ++i) {
        const char piece = goal[i];
        const bool ofSide = white ? (piece == 'P' || piece == 'p') : (piece == 'B' || piece == 'b');
        if (ofSide && now[i] != piece) ++missing;
    }
    return missing;
}

int Pieces(const std::string& position) {
    // Counts everything that is not '.', so it expects a 50-letter text.
    return static_cast<int>(50 - std::count(position.begin(), position.end(), '.'));
}

int PiecesOf(const std::string& position, bool white) {
    return static_cast<int>(
        white ? std::count(position.begin(), position.end(), 'P') + std::count(position.begin(), position.end(), 'p')
              : std::count(position.begin(), position.end(), 'B') + std::count(position.begin(), position.end(), 'b'));
}

// More than a move takes in practice; only bounds the search.
constexpr int kMostCapturedInAMove = 6;

}  // namespace

bool WhiteToMoveAfter(const std::string& codes) {
    // Starts from the size rounded down to an even number, so an unpaired last character is
    // skipped, and walks the pairs backwards; emptying codes are passed over until a piece letter
    // decides.
    for (std::size_t i = codes.size() & ~std::size_t{1}; i >= 2; i -= 2) {
        const char piece = codes[i - 1];
        if (piece == 'P' || piece == 'p') return false;
        if (piece == 'B' || piece == 'b') return true;
    }
    return true;
}

namespace {

// Walks the lines from `from` to `to` of `minPlies` to `maxPlies` plies, the shorter first, and
// hands each to `found`, which says whether to stop. `nodes` counts the work against
// `nodeBudget` across walks; false when the budget ran out.
bool WalkLines(const std::string& from, const std::string& to, int minPlies, int maxPlies,
               std::optional<bool> whiteFirst, long nodeBudget, long& nodes,
               const std::function<bool(const std::vector<dam::Move>&)>& found) {
    // Computed once: since pieces are never gained, no position on the way to `to` may hold fewer
    // pieces than it.
    const int goalPieces = Pieces(to);
    bool stop = false;
    std::vector<dam::Move> line;
    // Depth first; the bounds below prune all but the lines that head for the goal.
    std::function<void(dam::Position&, int)> search = [&](dam::Position& position, int depth) {
        const std::string now = FromRules(position);
        if (depth == 0) {
            // The goal is checked only when no plies are left, so each walk depth hands `found`
            // lines of exactly that length; its answer sets stop, which ends every level of the
            // walk.
            if (now == to) stop = found(line);
            return;
        }
        const bool whiteMoves = position.is_white_to_move();
        // Of the plies left, the side to move gets the extra one: depth 3 leaves it two moves and
        // the other side one.
        const int mine = (depth + 1) / 2, theirs = depth / 2;
        // Pieces are never gained, each move fills at most one square of the goal, and a move
        // takes only so many pieces.
        if (Pieces(now) < goalPieces || Missing(now, to, whiteMoves) > mine || Missing(now, to, !whiteMoves) > theirs ||
            PiecesOf(now, !whiteMoves) - PiecesOf(to, !whiteMoves) > kMostCapturedInAMove * mine ||
            PiecesOf(now, whiteMoves) - PiecesOf(to, whiteMoves) > kMostCapturedInAMove * theirs ||
            ++nodes > nodeBudget)
            return;
        // A node is charged to the budget only after the bounds have passed, because ++nodes is
        // the last test above.
        const std::vector<dam::Move> moves = position.generate_moves();
        // The loop also ends as soon as `found` asks to stop or the shared count passes the
        // budget.
        for (std::size_t i = 0; i < moves.size() && !stop && nodes <= nodeBudget; ++i) {
            // Routes of one capture that take the same pieces are one move.
            if (std::find(moves.begin(), moves.begin() + static_cast<std::ptrdiff_t>(i), moves[i]) !=
                moves.begin() + static_cast<std::ptrdiff_t>(i))
                continue;
            // The position is changed in place and restored after the recursion, keeping it in
            // step with `line`.
            position.make_move(moves[i]);
            line.push_back(moves[i]);
            search(position, depth - 1);
            line.pop_back();
            position.unmake_move(moves[i]);
        }
    };
    // Depths rise one at a time and both colours are tried at each, white first, so shorter lines
    // always reach `found` before longer ones; whiteFirst limits the walk to one colour.
    for (int depth = std::max(minPlies, 1); depth <= maxPlies && !stop && nodes <= nodeBudget; ++depth)
        for (const bool white : {true, false}) {
            if (stop || (whiteFirst && white != *whiteFirst)) continue;
            dam::Position position = ToRules(from, white);
            search(position, depth);
        }
    // False only when the shared node count has passed the budget, in this walk or in an earlier
    // one.
    return nodes <= nodeBudget;
}

// Without captures and kings every move is a man's step forward, so the steps the men of
// each side made, and with them the length of every line, follow from the two positions.
bool FixedLength(const std::string& from, const std::string& to) {
    // True only when both boards hold the same number of pieces and neither holds a king.
    return Pieces(from) == Pieces(to) && to.find_first_of("pb") == std::string::npos &&
           from.find_first_of("pb") == std::string::npos;
}

}  // namespace

std::optional<std::vector<dam::Move>> LineBetween(const std::string& from, const std::string& to, int maxPlies,
                                                  std::optional<bool> whiteFirst, long nodeBudget, long* spent) {
    if (spent) *spent = 0;
    // Equal boards need no moves and no search, so spent stays 0.
    if (from == to) return std::vector<dam::Move>{};
    std::optional<std::vector<dam::Move>> first;
    long nodes = 0;
    // The first line found is of the shortest length; the result is none when nothing was found,
    // whether the search was complete or ran out of budget.
    WalkLines(from, to, 1, maxPlies, whiteFirst, nodeBudget, nodes, [&](const std::vector<dam::Move>& line) {
        first = line;
        return true;
    });
    if (spent) *spent = nodes;
    return first;
}

LineCount CountLines(const std::string& from, const std::string& to, int maxPlies, std::optional<bool> whiteFirst,
                     long nodeBudget) {
    LineCount count;
    // Equal boards count as exactly one line, the empty one.
    if (from == to) {
        count.lines = 1;
        count.sameLength = FixedLength(from, to);
        return count;
    }
    long nodes = 0;
    bool finished = WalkLines(from, to, 1, maxPlies, whiteFirst, nodeBudget, nodes, [&](const auto& line) {
        count.line = line;
        return true;
    });
    // With no line found, exhausted tells "no line within maxPlies" apart from "the budget ran
    // out".
    if (count.line.empty()) {
        count.exhausted = !finished;
        return count;
    }
    // A second line of the shortest length, and else a longer one, unless the positions rule it out.
    const int shortest = static_cast<int>(count.line.size());
    // Walks the shortest length again and counts every line of it; the line found before is met
    // again, so the count reaches 2 only on a second line, and the walk then stops.
    finished = WalkLines(from, to, shortest, shortest, whiteFirst, nodeBudget, nodes,
                         [&](const auto&) { return ++count.lines >= 2; });
    count.sameLength = FixedLength(from, to);
    // A longer line is sought only when a single shortest line exists and lengths may differ; the
    // first longer line found makes the count 2.
    if (finished && count.lines == 1 && !count.sameLength)
        finished = WalkLines(from, to, shortest + 1, maxPlies, whiteFirst, nodeBudget, nodes, [&](const auto&) {
            count.lines = 2;
            return true;
        });
    count.exhausted = !finished;
    // Whenever the shared count passed the budget, lines becomes 2, even though the walks before
    // may have counted fewer.
    if (count.exhausted) count.lines = 2;
    return count;
}

SharedStart LinesInCommon(const std::string& from, const std::string& to, int maxPlies, std::optional<bool> whiteFirst,
                          long nodeBudget, long* spent) {
    SharedStart common;
    if (spent) *spent = 0;
    if (from == to) {
        common.lines = 1;
        return common;
    }
    long nodes = 0;
    std::vector<dam::Move> first;
    bool finished = WalkLines(from, to, 1, maxPlies, whiteFirst, nodeBudget, nodes, [&](const auto& line) {
        first = line;
        return true;
    });
    if (!first.empty()) {
        // Every line from the shortest length on; without captures and kings all have that length.
        const int shortest = static_cast<int>(first.size());
        // This walk revisits every line from the shortest length upwards, only that length when
        // FixedLength holds; the callback always returns false, so the walk never stops early.
        finished =
            WalkLines(from, to, shortest, FixedLength(from, to) ? shortest : maxPlies, whiteFirst, nodeBudget, nodes,
                      [&](const std::vector<dam::Move>& line) {
                          // The first line seeds `shared` and each later one cuts it to the common
                          // prefix: shared [a,b,c] and a line [a,b,d] leave [a,b].
                          if (common.lines++ == 0) {
                              common.shared = line;
                              return false;
                          }
                          std::size_t same = 0;
                          while (same < common.shared.size() && same < line.size() && common.shared[same] == line[same])
                              ++same;
                          common.shared.resize(same);
                          common.lines = 2;
                          return false;
                      });
    }
    if (spent) *spent = nodes;
    common.exhausted = !finished;
    // After running out of budget the prefix may be wrong, so it is cleared; lines is 0 only when
    // no line was found at all.
    if (common.exhausted) {
        common.lines = first.empty() ? 0 : 2;
        common.shared.clear();
    }
    return common;
}

std::string SafeFileName(const std::string& name) {
    std::string safe = name;
    for (char& c : safe) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        // Each byte outside the plain set becomes one '_', so a multibyte UTF-8 letter turns into
        // several; an empty name gives "_".
        if (!plain) c = '_';
    }
    return safe.empty() ? "_" : safe;
}

}  // namespace rumoserver
