#include "server/games/game_keeper.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "library/configuration_file.h"
#include "library/fen.h"
#include "objects/tree.h"
#include "server/base/server_log.h"
#include "server/base/utf8_text.h"
#include "server/games/game_store.h"
#include "server/games/hall_view.h"
#include "server/games/rounds.h"
#include "server/games/rumo_library.h"
#include "tools/common/pdn_reader.h"

namespace rumoserver {

namespace {

std::string ClockOrZero(const std::string& clock) { return clock.empty() ? "0:00:00" : clock; }

// Pieces a board may have lost early in a game; a board with fewer is still being filled,
// or far into its game, and is not searched from the start.
bool PlausibleOpening(const std::string& position) {
    constexpr long kMostLost = 12, kMostLostBySide = 8;
    const long white =
        std::count(position.begin(), position.end(), 'P') + std::count(position.begin(), position.end(), 'p');
    const long black =
        std::count(position.begin(), position.end(), 'B') + std::count(position.begin(), position.end(), 'b');
    return white + black >= 40 - kMostLost && white >= 20 - kMostLostBySide && black >= 20 - kMostLostBySide;
}

std::string Date(double time) {
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y.%m.%d", &local);
    return text;
}

// A tag's value on one line: a CR from the hall would break it for PDN readers.
std::string Tag(const std::string& name, const std::string& value) {
    std::string escaped;
    for (const char c : WithoutControls(value)) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return "[" + name + " \"" + escaped + "\"]\n";
}

std::string PdnLink(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string link = "/board/";
    for (const unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
            link += static_cast<char>(c);
        else
            link += std::string{'%', hex[c >> 4], hex[c & 15]};
    }
    return link + ".pdn";
}

// The comment of a game seen first under way, after the count of plies.
const std::string kPliesBefore = " plies were played before this position";

// The comment goes after the library's first line, its FEN tag.
std::string WithPlayedBefore(const std::string& pdn, const std::string& comment) {
    if (comment.empty()) return pdn;
    const std::size_t end = pdn.find('\n');
    if (end == std::string::npos) return pdn + "\n" + comment;
    return pdn.substr(0, end + 1) + comment + "\n" + pdn.substr(end + 1);
}

// That comment in a record the database kept; "" when it has none.
std::string PlayedBeforeIn(const std::string& pdn) {
    const std::size_t at = pdn.find(kPliesBefore + "}");
    if (at == std::string::npos) return "";
    const std::size_t open = pdn.rfind('{', at);
    return open == std::string::npos ? "" : pdn.substr(open, at + kPliesBefore.size() + 1 - open);
}

}  // namespace

double LibraryStableTime() {
    double stable = 3.0;
    const std::array<dam::config_entry, 1> entries = {dam::config_entry{"STABLE_TIME", &stable}};
    std::ostringstream ignored;
    dam::read_configuration("ebs.config", entries, ignored, ignored);
    return stable;
}

double GameKeeper::Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

namespace {

// A game's start as the database and the library take it: the 50 letters, and "B" after them when
// black moves first.
std::string StartWithSide(const std::string& position, bool whiteToMove) {
    return whiteToMove ? position : position + "B";
}

std::string StartLetters(const std::string& stored) { return stored.size() == 51 ? stored.substr(0, 50) : stored; }

bool WhiteStarts(const std::string& stored) { return !(stored.size() == 51 && stored.back() == 'B'); }

}  // namespace

GameKeeper::GameKeeper(ServerLog& log, RumoLibrary& library, GameStore* store, HallView* view, const Rounds* rounds,
                       KeeperSettings settings)
    : log_(log), library_(library), store_(store), view_(view), rounds_(rounds), settings_(std::move(settings)) {
    if (!settings_.clock) settings_.clock = &GameKeeper::Now;
    if (settings_.pdnDir.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(settings_.pdnDir, error);
    if (error) {
        std::cerr << "rumo-server: cannot create the PDN folder " << settings_.pdnDir << ": " << error.message()
                  << "\n";
        log_.Write("Cannot create " + settings_.pdnDir + ": " + error.message());
    }
}

void GameKeeper::Restore() {
    if (!store_) return;
    const double now = settings_.clock();
    for (const StoredGame& game : store_->Games()) {
        const std::string id = game.board + "#" + std::to_string(game.id);
        library_.Reset(id, game.start, game.started, game.whiteClock, game.blackClock);
        std::string codes, start = game.start;  // with its side
        bool complete = true;
        std::string pdn;
        for (const StoredUpdate& update : game.updates) {
            if (!update.start.empty()) {
                start = update.start;
                codes.clear();
                library_.Reset(id, start, update.time, update.whiteClock, update.blackClock);
            }
            codes += update.codes;
            if (codes.empty()) continue;
            library_.Update(id, codes, update.time, update.whiteClock, update.blackClock);
            pdn = library_.Reconstruct(id, update.time, complete);
        }
        Board& board = boards_[game.board];
        board.gameId = game.id;
        board.gameStarted = game.started;
        board.libraryId = id;
        board.whiteStarts = WhiteStarts(start);
        start = StartLetters(start);
        board.start = start;
        board.gameCodes = codes;
        board.gamePosition = PositionFromEventCodes(codes, start);
        board.leftStart = start != kStartPosition || !codes.empty();
        board.result = game.result.empty() ? "*" : game.result;
        board.round = game.round;
        board.playedBefore = StartWithSide(start, board.whiteStarts) == game.start ? PlayedBeforeIn(game.pdn) : "";
        board.whiteClock = game.whiteClock;
        board.blackClock = game.blackClock;
        board.pdn.clear();
        board.complete = false;
        Reconstruct(game.board, board,
                    game.finished ? (game.updates.empty() ? game.started : game.updates.back().time) : now, true);
        if (game.finished) {
            if (view_) view_->AddFinishedGame(TaggedPdn(game.board, board));
            board.gameId = 0;
        }
    }
    for (const StoredBoard& stored : store_->Boards()) {
        Board& board = boards_[stored.name];
        if (const auto sequence = ParseSequence(stored.sequence)) {
            board.head = sequence->head;
            board.codes = sequence->codes;
            board.position = PositionFromEventCodes(board.codes);
        }
        board.changedAt = now;
        board.following = stored.following && board.gameId != 0 && board.position == board.gamePosition;
        const auto sequence = stored.gap.size() > 101 ? ParseSequence(stored.gap.substr(101)) : std::nullopt;
        if (board.gameId != 0 && sequence && !board.following) {
            const char side = stored.gap[50];
            board.gap = Gap{stored.gap.substr(0, 50), side == '?' ? std::nullopt : std::optional<bool>(side == 'W'),
                            stored.gap.substr(51, 50), sequence->head, sequence->codes};
        }
    }
    for (auto& [name, board] : boards_) Publish(name, board);
    ReportStoreError();
    log_.Write("Restored " + std::to_string(boards_.size()) + " boards from the database");
}

void GameKeeper::OnStatement(TAE_Root& tree, const std::string& statement) {
    const std::size_t dot = statement.find('.');
    const std::size_t equals = statement.find('=');
    if (dot == std::string::npos || equals == std::string::npos || equals < dot) return;
    const std::string name = statement.substr(0, dot);
    const std::string key = statement.substr(dot + 1, equals - dot - 1);
    TAE_Object* object = tree.FindObject(name, false);
    if (!object || !object->owner || object->owner->name != "[boards]") return;
    Board& board = boards_[name];
    const double time = settings_.clock();
    board.whiteClock = object->GetValue("clockwhite");
    board.blackClock = object->GetValue("clockblack");
    board.clockState = object->GetValue("clockstate");
    board.table = object->GetValue("table");
    board.white = object->GetValue("whiteplayer");
    board.black = object->GetValue("blackplayer");
    if (store_) store_->Begin();
    if (key == "sequence") OnSequence(name, board, object->GetValue("sequence"), time);
    if (store_) {
        store_->Commit();
        ReportStoreError();
    }
    if (key == "sequence" || key.rfind("clock", 0) == 0 || key == "table" || key == "whiteplayer" ||
        key == "blackplayer")
        Publish(name, board);
}

void GameKeeper::OnSequence(const std::string& name, Board& board, const std::string& value, double time) {
    const auto sequence = ParseSequence(value);
    std::string added;
    if (sequence && sequence->head == board.head && sequence->codes.compare(0, board.codes.size(), board.codes) == 0) {
        added = sequence->codes.substr(board.codes.size());
    } else {
        // The hall program starts the board over: its positions begin anew from an empty board.
        if (!board.head.empty() || board.following) log_.Write("Board " + name + " starts its sequence over");
        board.following = false;
        board.position = kEmptyPosition;
        board.changedAt = time;
        if (sequence) added = sequence->codes;
    }
    board.head = sequence ? sequence->head : "";
    board.codes = sequence ? sequence->codes : "";
    const std::string position = PositionFromEventCodes(added, board.position);
    if (position != board.position) {
        board.position = position;
        board.changedAt = time;
    }
    if (board.following && !added.empty()) {
        if (board.leftStart && PositionFromEventCodes(added, board.gamePosition) == kStartPosition) {
            // The pieces set up anew are no part of the game that ends: librumo would take them for
            // moves taken back.
            log_.Write("Board " + name + " is back in the start position: new game");
            NewGame(name, board, kStartPosition, time);
        } else {
            Feed(board, added, time);
            if (board.gamePosition != kStartPosition) board.leftStart = true;
        }
    }
    if (!board.following && !board.candidate.empty() && !added.empty()) BeginAtCandidate(name, board, added, time);
    if (!board.following) Decide(name, board, time);
    StoreBoard(name, board);
    if (board.gameId != 0) Reconstruct(name, board, time);
}

void GameKeeper::Decide(const std::string& name, Board& board, double time) {
    const bool game = board.gameId != 0;
    if (game && board.position == board.gamePosition) {
        log_.Write("Board " + name + " goes on with its game");
        board.following = true;
        board.gap.reset();
        return;
    }
    if (board.position == kStartPosition) {
        NewGame(name, board, kStartPosition, time);
        return;
    }
    if (!HasBothSides(board.position)) return;
    // A game that waits for the arbiter's moves is neither searched again nor taken for a new one.
    if (game && board.gap) return;
    // Moves made while the hall program was away are played into the game, one by one,
    // as soon as the board shows where they led; the board needs not stand still for that.
    if (game && board.position != board.triedPosition) {
        board.triedPosition = board.position;
        if (ContinueGame(name, board, time)) return;
    }
    // A board seen first under way had its game from the start when legal moves lead there.
    if (!game && board.position != board.openingTried && time - board.changedAt >= settings_.openingQuiet &&
        PlausibleOpening(board.position)) {
        board.openingTried = board.position;
        if (BeginFromStart(name, board, time)) return;
    }
    if (time - board.changedAt >= settings_.stableTime && board.candidate != board.position) {
        // The position does not tell who is to move: the game begins there with the side that
        // lifts the first piece.
        board.candidate = board.position;
        log_.Write("Board " + name + " stands still: a game begins there when a side moves");
    }
}

void GameKeeper::BeginAtCandidate(const std::string& name, Board& board, const std::string& added, double time) {
    const std::string candidate = std::move(board.candidate);
    board.candidate.clear();
    for (std::size_t i = 0; i + 1 < added.size(); i += 2) {
        const int square = SquareOfCode(added[i]);
        if (square == 0) continue;
        const char before = candidate[static_cast<std::size_t>(square - 1)];
        const char after = added[i + 1];
        if (before == after || (before == '.' && after == '_')) continue;
        // A piece put on an empty square first: the board was still being filled (a hall
        // program's first dump may stop half-way for a while), so it was no game's position.
        // A piece taken off first tells who moves.
        if (before != '.' && after == '_') {
            NewGame(name, board, candidate, time, before == 'P' || before == 'p');
            Feed(board, added, time);
        }
        return;
    }
}

bool GameKeeper::ContinueGame(const std::string& name, Board& board, double time) {
    // One budget for every search of this call, which holds the games' thread: a board that
    // comes back far from its game is left to the stable position rather than searched long.
    constexpr long kNodeBudget = 40000;
    long left = kNodeBudget;
    // What every line found has in common: the moves played are those all of them begin with,
    // from the one position they all leave.
    int lines = 0;
    bool undecided = false;
    std::string root;
    bool rootWhite = true, oneSide = true;  // whether every line begins with the same side
    std::vector<dam::Move> shared;
    const auto add = [&](const std::string& from, bool white, std::vector<dam::Move> line, const SharedStart& found) {
        undecided = undecided || found.exhausted;
        if (found.lines == 0) return;
        line.insert(line.end(), found.shared.begin(), found.shared.end());
        if (lines == 0) {
            root = from;
            rootWhite = white;
            shared = std::move(line);
        } else {
            std::size_t same = 0;
            while (root == from && same < shared.size() && same < line.size() && shared[same] == line[same]) ++same;
            shared.resize(same);
            oneSide = oneSide && root == from && rootWhite == white;
        }
        lines += found.lines;
    };
    const auto search = [&](const std::string& from, int plies, bool white) {
        long spent = 0;
        SharedStart found;
        if (left > 0)
            found = LinesInCommon(from, board.position, plies, white, left, &spent);
        else
            found.exhausted = true;
        left -= spent;
        return found;
    };
    // The board may have stood half-way through a move when its program went away: then that
    // move is finished from where the board stood, and the line runs on from the move's end.
    // A line searched from the half-made move itself would be nonsense.
    // The move may also be the game's last one, with a captured piece still on the board.
    std::vector<std::string> bases;
    if (!board.positions.empty() && board.positions.back() != board.gamePosition) {
        bases.push_back(board.positions.back());
        bases.push_back(board.positions.size() >= 2 ? board.positions[board.positions.size() - 2] : board.start);
    }
    for (const std::string& last : bases) {
        for (const bool white : {true, false}) {
            const std::vector<dam::Move> moves = ToRules(last, white).generate_moves();
            for (auto move = moves.begin(); move != moves.end(); ++move) {
                // Routes of one capture that take the same pieces are one move.
                if (std::find(moves.begin(), move, *move) != move) continue;
                const std::string end = PositionFromEventCodes(CodesOfMove(*move), last);
                bool within = true;
                for (std::size_t i = 0; i < 50 && within; ++i)
                    within = board.gamePosition[i] == last[i] || board.gamePosition[i] == end[i];
                if (within) add(last, white, {*move}, search(end, settings_.continuationPlies - 1, !white));
            }
        }
    }
    if (lines == 0) {
        // The side to move is known from the game's last move: a line that starts with the
        // other side reaches the same position with its moves in the wrong order.
        const bool white = board.gameCodes.empty() ? board.whiteStarts : WhiteToMoveAfter(board.gameCodes);
        add(board.gamePosition, white, {}, search(board.gamePosition, settings_.continuationPlies, white));
    }
    if (lines == 0) return false;
    // The moves all lines begin with follow from the positions alone; the first may finish the
    // half-made move.
    std::string codes, reached = root;
    for (std::size_t i = 0; i < shared.size(); ++i) {
        const std::string next = PositionFromEventCodes(CodesOfMove(shared[i]), reached);
        codes += i == 0 ? CodesBetween(board.gamePosition, next) : CodesOfMove(shared[i]);
        reached = next;
    }
    Feed(board, codes, time);
    board.leftStart = true;
    if (lines == 1 && !undecided) {
        log_.Write("Board " + name + " goes on with its game after " + std::to_string(shared.size()) + " moves");
        board.following = true;
        return true;
    }
    // More than one order of moves leads here, or the search cannot tell: a guessed move in the
    // record would be worse than a missing one, so the game waits for an arbiter to enter the
    // moves from the scoresheet, and the board's changes meanwhile are kept in its sequence.
    Gap gap;
    gap.from = reached;
    if (oneSide) gap.whiteFirst = shared.size() % 2 == 0 ? rootWhite : !rootWhite;
    gap.to = board.position;
    gap.head = board.head;
    gap.codes = board.codes;
    board.gap = std::move(gap);
    board.following = false;
    board.candidate.clear();
    StoreBoard(name, board);
    log_.Write("Board " + name + " goes on with its game after " + std::to_string(shared.size()) +
               " moves, then moves in an order not known: waits for an arbiter to enter them");
    return true;
}

bool GameKeeper::BeginFromStart(const std::string& name, Board& board, double time) {
    // The hall program's own record may show the board in the start position: the moves since were seen.
    std::string position = kEmptyPosition;
    std::size_t since = std::string::npos;
    for (std::size_t i = 0; i + 1 < board.codes.size(); i += 2) {
        position = PositionFromEventCodes(board.codes.substr(i, 2), position);
        if (position == kStartPosition) since = i + 2;
    }
    if (since != std::string::npos) {
        log_.Write("Board " + name + " was in the start position before: its game begins there");
        NewGame(name, board, kStartPosition, time);
        Feed(board, board.codes.substr(since), time);
        board.leftStart = true;
        return true;
    }
    // A failed search must stay short: the server serves every board meanwhile.
    constexpr long kNodeBudget = 40000;
    const LineCount found = CountLines(kStartPosition, board.position, settings_.openingPlies, true, kNodeBudget);
    if (found.line.empty()) return false;
    const std::size_t plies = found.line.size();
    if (found.lines == 1) {
        std::string codes;
        for (const dam::Move& move : found.line) codes += CodesOfMove(move);
        log_.Write("Board " + name + " is " + std::to_string(plies) + " moves into a game from the start");
        NewGame(name, board, kStartPosition, time);
        Feed(board, codes, time);
        board.leftStart = true;
        return true;
    }
    // More than one order of moves leads here, or the search cannot tell: a guessed move in the
    // record would be worse than a missing one, so the game begins here, and an arbiter may enter
    // its first moves from the scoresheet.
    if (plies % 2 != 0) {
        // The library begins a game with white to move: black's move comes first.
        log_.Write("Board " + name + " is " + std::to_string(plies) +
                   " moves into a game in an order not known, black to move: waits for black's move");
        return false;
    }
    const std::string before = (found.sameLength ? "" : "at least ") + std::to_string(plies) + kPliesBefore;
    log_.Write("Board " + name + " is " + std::to_string(plies) +
               " moves into a game in an order not known: the game begins here");
    NewGame(name, board, board.position, time, true, "{" + before + "}");
    return true;
}

void GameKeeper::Feed(Board& board, const std::string& codes, double time) {
    if (codes.empty()) return;
    board.gameCodes += codes;
    board.gamePosition = PositionFromEventCodes(codes, board.gamePosition);
    const std::string white = ClockOrZero(board.whiteClock), black = ClockOrZero(board.blackClock);
    library_.Update(board.libraryId, board.gameCodes, time, white, black);
    board.complete = false;
    if (store_) store_->AddUpdate(board.gameId, {codes, time, white, black, ""});
}

void GameKeeper::FinishGame(const std::string& name, Board& board, double time) {
    board.gap.reset();
    if (board.gameId == 0) return;
    Reconstruct(name, board, time, true);
    if (store_) store_->FinishGame(board.gameId);
    if (view_) view_->AddFinishedGame(TaggedPdn(name, board));
    if (!settings_.pdnDir.empty())
        WriteFile(settings_.pdnDir + "/" + SafeFileName(name) + "-" + std::to_string(board.gameId) + ".pdn",
                  TaggedPdn(name, board));
    board.gameId = 0;
}

void GameKeeper::NewGame(const std::string& name, Board& board, const std::string& position, double time,
                         bool whiteToMove, const std::string& playedBefore) {
    FinishGame(name, board, time);
    board.playedBefore = playedBefore;
    const std::string white = ClockOrZero(board.whiteClock), black = ClockOrZero(board.blackClock);
    board.round = rounds_ ? rounds_->CurrentRound() : "";
    board.result = "*";
    board.gameId =
        store_ ? store_->AddGame(name, time, StartWithSide(position, whiteToMove), white, black, board.round) : 0;
    if (board.gameId == 0) board.gameId = -(nextLocalGame_++);  // a number of this run only
    board.gameStarted = time;
    board.libraryId = name + "#" + std::to_string(board.gameId);
    board.start = position;
    board.gameCodes.clear();
    board.gamePosition = position;
    board.leftStart = position != kStartPosition;
    board.following = true;
    board.pdn.clear();
    board.moves.clear();
    board.positions.clear();
    board.whiteStarts = whiteToMove;
    library_.Reset(board.libraryId, StartWithSide(position, whiteToMove), time, white, black);
    log_.Write("Board " + name + " begins a game at " + position + (whiteToMove ? "" : ", black to move"));
    Reconstruct(name, board, time, true);
}

void GameKeeper::Refresh() {
    const double time = settings_.clock();
    const bool reconstruct = time - lastRefresh_ >= 1.0;
    if (reconstruct) lastRefresh_ = time;
    for (auto& [name, board] : boards_) {
        const bool waiting = !board.following && !board.head.empty();
        if (!waiting && !(reconstruct && board.gameId != 0 && !board.complete)) continue;
        const std::int64_t game = board.gameId;
        const std::string pdn = board.pdn;
        if (store_) store_->Begin();
        if (waiting) {
            Decide(name, board, time);
            if (board.following) StoreBoard(name, board);
        }
        if (board.gameId != 0) Reconstruct(name, board, time);
        if (store_) store_->Commit();
        if (board.following != !waiting || board.gameId != game || board.pdn != pdn || board.complete)
            Publish(name, board);
    }
    ReportStoreError();
}

void GameKeeper::Reconstruct(const std::string& name, Board& board, double time, bool force) {
    bool complete = true;
    std::string pdn = library_.Reconstruct(board.libraryId, time, complete);
    board.complete = complete;
    if (pdn == board.pdn && !force) return;
    board.pdn = std::move(pdn);
    board.moves.clear();
    board.positions.clear();
    const auto games = rumo_tools::read_pdn(board.pdn);
    if (!games.empty()) {
        const auto& game = games.front();
        board.whiteStarts = game.start.is_white_to_move();
        for (std::size_t ply = 0; ply < game.moves.size(); ++ply) {
            board.moves.push_back(rumo_tools::pdn_move_text(game.position_after(ply), game.moves[ply]));
            board.positions.push_back(FromRules(game.position_after(ply + 1)));
        }
    }
    const std::string tagged = TaggedPdn(name, board);
    if (store_ && board.gameId > 0) store_->SetPdn(board.gameId, tagged);
    if (!settings_.pdnDir.empty()) WriteFile(settings_.pdnDir + "/" + SafeFileName(name) + ".pdn", tagged);
}

std::string GameKeeper::TaggedPdn(const std::string& name, const Board& board) const {
    Pairing pairing{name, board.table, board.white, board.black, "", board.round};
    if (rounds_)
        if (auto found = rounds_->Find(board.round, name)) pairing = *found;
    return Tag("Event", pairing.event.empty() ? "?" : pairing.event) + Tag("Site", name) +
           Tag("Date", Date(board.gameStarted)) + Tag("Round", pairing.round.empty() ? "?" : pairing.round) +
           Tag("White", pairing.white.empty() ? "?" : pairing.white) +
           Tag("Black", pairing.black.empty() ? "?" : pairing.black) + Tag("Result", board.result) +
           WithPlayedBefore(board.pdn, board.playedBefore) + "\n" + board.result + "\n";
}

void GameKeeper::WriteFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        written = static_cast<bool>(out);
    }
    if (written) written = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (written) {
        unwritable_.erase(path);
        return;
    }
    std::remove(temporary.c_str());
    if (unwritable_.insert(path).second) {
        std::cerr << "rumo-server: cannot write " << path << "\n";
        log_.Write("Cannot write " + path);
    }
}

void GameKeeper::Publish(const std::string& name, const Board& board) {
    if (!view_) return;
    BoardView view;
    view.name = name;
    view.table = board.table;
    view.white = board.white;
    view.black = board.black;
    if (rounds_)
        if (auto pairing = rounds_->Find(board.gameId != 0 ? board.round : rounds_->CurrentRound(), name)) {
            view.table = pairing->table;
            view.white = pairing->white;
            view.black = pairing->black;
            view.event = pairing->event;
            view.round = pairing->round;
        }
    view.clockWhite = board.whiteClock;
    view.clockBlack = board.blackClock;
    view.clockState = board.clockState;
    view.position = board.position;
    view.gameRunning = board.gameId != 0;
    view.start = board.start;
    view.whiteStarts = board.whiteStarts;
    view.moves = board.moves;
    view.positions = board.positions;
    view.pdn = board.gameId != 0 ? TaggedPdn(name, board) : "";
    view.pdnLink = PdnLink(name);
    view.unexplained = board.gameId != 0 && (!board.complete || !board.following);
    if (board.gameId != 0 && board.gap) {
        view.gapFrom = board.gap->from;
        view.gapTo = board.gap->to;
    }
    view.result = board.gameId != 0 ? board.result : "";
    view_->Publish(std::move(view));
}

namespace {

// A gap as the database keeps it: the 50 letters where the game waits, "W", "B" or "?" for the side
// that moves first, the 50 letters where the board came back, and the sequence it had then.
std::string GapText(const std::string& from, std::optional<bool> whiteFirst, const std::string& to,
                    const std::string& sequence) {
    return from + (!whiteFirst ? '?' : *whiteFirst ? 'W' : 'B') + to + sequence;
}

}  // namespace

void GameKeeper::StoreBoard(const std::string& name, const Board& board) {
    if (!store_) return;
    const std::string gap =
        board.gap ? GapText(board.gap->from, board.gap->whiteFirst, board.gap->to, board.gap->head + board.gap->codes)
                  : "";
    store_->SetBoard({name, board.head.empty() ? "#" : board.head + board.codes, board.following, gap});
}

void GameKeeper::ReportStoreError() {
    if (!store_) return;
    const std::string error = store_->TakeError();
    if (error.empty()) return;
    std::cerr << "rumo-server: database: " << error << "\n";
    log_.Write("Database: " + error);
}

template <typename Change>
Correction GameKeeper::Correct(const std::string& name, bool needsGame, const CorrectionRecord& record, Change change) {
    Correction correction;
    const auto found = boards_.find(name);
    if (found == boards_.end()) {
        correction.error = "no board " + name;
        return correction;
    }
    Board& board = found->second;
    if (needsGame && board.gameId == 0) {
        correction.error = "no game on board " + name;
        return correction;
    }
    const double time = settings_.clock();
    correction.before = board.gameId != 0 ? TaggedPdn(name, board) : "";
    if (store_) store_->Begin();
    correction.error = change(board, time);
    if (correction.error.empty()) {
        StoreBoard(name, board);
        if (board.gameId != 0) Reconstruct(name, board, time, true);
    }
    correction.after = board.gameId != 0 ? TaggedPdn(name, board) : "";
    if (correction.error.empty() && record) record(store_ ? store_->Transaction() : nullptr, correction);
    if (store_) {
        store_->Commit();
        ReportStoreError();
    }
    if (correction.error.empty()) Publish(name, board);
    return correction;
}

void GameKeeper::Rebase(const std::string& name, Board& board, const std::string& start, const std::string& codes,
                        double time, bool whiteToMove) {
    // The inputs are dated back by more than the stable time, so that the library explains them at once.
    const double at = time - settings_.stableTime - 1.0;
    const std::string white = ClockOrZero(board.whiteClock), black = ClockOrZero(board.blackClock);
    library_.Reset(board.libraryId, StartWithSide(start, whiteToMove), at, white, black);
    if (!codes.empty()) library_.Update(board.libraryId, codes, at, white, black);
    if (store_) store_->AddUpdate(board.gameId, {codes, at, white, black, StartWithSide(start, whiteToMove)});
    // What was played before the game's first position no longer stands before another.
    if (start != board.start) board.playedBefore.clear();
    board.gap.reset();
    board.start = start;
    board.whiteStarts = whiteToMove;
    board.gameCodes = codes;
    board.gamePosition = PositionFromEventCodes(codes, start);
    board.leftStart = start != kStartPosition || !codes.empty();
    board.pdn.clear();
    board.complete = false;
    // The board as it stands now is not searched again: only its next changes are matched from here.
    board.following = board.position == board.gamePosition;
    board.triedPosition = board.openingTried = board.position;
    board.candidate.clear();
    log_.Write("Board " + name + " goes on from " + board.gamePosition + " by an arbiter");
}

Correction GameKeeper::SetResult(const std::string& name, const std::string& result, const CorrectionRecord& record) {
    if (std::find(kResults.begin(), kResults.end(), result) == kResults.end()) {
        Correction refused;
        refused.error = "a result is 2-0, 1-1, 0-2 or *";
        return refused;
    }
    return Correct(name, true, record, [&](Board& board, double) {
        board.result = result;
        if (store_) store_->SetResult(board.gameId, result);
        return std::string();
    });
}

Correction GameKeeper::TakeBack(const std::string& name, int plies, const CorrectionRecord& record) {
    return Correct(name, true, record, [&](Board& board, double time) -> std::string {
        const auto games = rumo_tools::read_pdn(board.pdn);
        const std::size_t moves = games.empty() ? 0 : games.front().moves.size();
        if (plies < 1 || static_cast<std::size_t>(plies) > moves)
            return "the game has " + std::to_string(moves) + " moves to take back";
        std::string codes;
        for (std::size_t i = 0; i + static_cast<std::size_t>(plies) < moves; ++i)
            codes += CodesOfMove(games.front().moves[i]);
        Rebase(name, board, board.start, codes, time, board.whiteStarts);
        return {};
    });
}

Correction GameKeeper::SetPosition(const std::string& name, const std::string& fen, const CorrectionRecord& record) {
    Correction refused;
    std::string position;
    bool whiteToMove = true;
    if (fen.size() > 200) {
        refused.error = "a position is at most 200 characters";
        return refused;
    }
    if (fen.size() == 50 && fen.find_first_not_of(".PBpb") == std::string::npos) {
        position = fen;
    } else {
        try {
            const dam::Position read = dam::read_fen(fen);
            whiteToMove = read.is_white_to_move();
            position = FromRules(read);
        } catch (const std::exception& error) {
            refused.error = std::string("not a position: ") + error.what();
            return refused;
        }
    }
    const auto count = [&](const char* letters) {
        return std::count_if(position.begin(), position.end(),
                             [&](char c) { return std::strchr(letters, c) != nullptr; });
    };
    const bool menOnLastRow =
        position.substr(0, 5).find('P') != std::string::npos || position.substr(45, 5).find('B') != std::string::npos;
    if (count("Pp") > 20 || count("Bb") > 20 || count("PpBb") == 0 || menOnLastRow) {
        refused.error = "not a position of a game: at most 20 pieces a side, and no man on the row where it is crowned";
        return refused;
    }
    return Correct(name, true, record, [&](Board& board, double time) {
        Rebase(name, board, position, "", time, whiteToMove);
        return std::string();
    });
}

namespace {

// Moves as a scoresheet gives them ("12. 33-28 18-22 13. 38-33 ..."), played from `from` (`side`
// "W", "B", or "?" when the first move tells): an error, or "" with `line` holding them.
std::string ReadMoves(const std::string& text, const dam::Position& from, char side, rumo_tools::PdnGame& line) {
    if (text.size() > 4000) return "the moves are at most 4000 characters";
    if (text.find_first_of("[/") != std::string::npos) return "only moves: no tags, no set-up positions";
    std::string tag = dam::write_fen(from, "[", "]\n");  // [FEN "W:...
    tag[6] = side;
    auto entered = rumo_tools::read_pdn(tag + text);
    if (entered.size() != 1) return "no moves";
    line = std::move(entered.front());
    if (!line.error.empty()) return "move " + std::to_string(line.moves.size() + 1) + ": " + line.error;
    return line.moves.empty() ? "no moves" : "";
}

// The position as the messages give it: FEN "W:...
std::string Fen(const std::string& position, char side) {
    std::string fen = dam::write_fen(ToRules(position, side != 'B'), "", "");
    fen[5] = side;
    return fen;
}

}  // namespace

Correction GameKeeper::EnterMissingMoves(const std::string& name, const std::string& moves,
                                         const CorrectionRecord& record) {
    return Correct(name, true, record, [&](Board& board, double time) -> std::string {
        if (board.gap) return FillGap(name, board, moves, time);
        if (board.start == kStartPosition) return "the game begins at the start position: it holds its first moves";
        if (!board.whiteStarts) return "the game begins with black to move: its first moves cannot be entered";
        rumo_tools::PdnGame line;
        if (std::string error = ReadMoves(moves, dam::initial_position(), 'W', line); !error.empty()) return error;
        const dam::Position end = line.position_after();
        if (FromRules(end) != board.start || !end.is_white_to_move())
            return "the moves end at " + dam::write_fen(end, "", "") + ", not where the game began, " +
                   Fen(board.start, 'W');
        // The game's own moves follow, as the library explained them.
        const auto games = rumo_tools::read_pdn(board.pdn);
        if (games.size() != 1 || !games.front().error.empty() || board.pdn.find("/FEN") != std::string::npos)
            return "the game's record has a set-up position: take its moves back to it first";
        std::string codes;
        for (const dam::Move& move : line.moves) codes += CodesOfMove(move);
        for (const dam::Move& move : games.front().moves) codes += CodesOfMove(move);
        Rebase(name, board, kStartPosition, codes, time, true);
        return {};
    });
}

std::string GameKeeper::FillGap(const std::string& name, Board& board, const std::string& moves, double time) {
    const Gap gap = *board.gap;
    const char side = !gap.whiteFirst ? '?' : *gap.whiteFirst ? 'W' : 'B';
    rumo_tools::PdnGame line;
    if (std::string error = ReadMoves(moves, ToRules(gap.from, side != 'B'), side, line); !error.empty())
        return error + " (the game waits for the moves from " + Fen(gap.from, side) + ")";
    if (FromRules(line.position_after()) != gap.to)
        return "the moves end at " + dam::write_fen(line.position_after(), "", "") +
               ", not where the board came back, " + Fen(gap.to, '?');
    // The first move may finish one the board stood half-way through.
    std::string codes = CodesBetween(board.gamePosition, FromRules(line.position_after(1)));
    for (std::size_t i = 1; i < line.moves.size(); ++i) codes += CodesOfMove(line.moves[i]);
    Feed(board, codes, time);
    board.gap.reset();
    // What the board did since it came back, as its hall program reported it.
    if (board.head == gap.head && board.codes.compare(0, gap.codes.size(), gap.codes) == 0)
        Feed(board, board.codes.substr(gap.codes.size()), time);
    board.following = board.position == board.gamePosition;
    board.triedPosition.clear();
    log_.Write("Board " + name + ": " + std::to_string(line.moves.size()) + " moves entered by an arbiter" +
               (board.following ? "" : "; the board is matched again from there"));
    return {};
}

Correction GameKeeper::EndGame(const std::string& name, const CorrectionRecord& record) {
    return Correct(name, true, record, [&](Board& board, double time) {
        FinishGame(name, board, time);
        board.following = false;
        // The final position is not taken for a new game; the board's next changes are.
        board.triedPosition = board.openingTried = board.position;
        board.candidate.clear();
        board.moves.clear();
        board.positions.clear();
        log_.Write("Board " + name + ": game ended by an arbiter");
        return std::string();
    });
}

Correction GameKeeper::StartGame(const std::string& name, const CorrectionRecord& record) {
    return Correct(name, false, record, [&](Board& board, double time) -> std::string {
        if (board.position == kEmptyPosition) return "the board is empty";
        NewGame(name, board, board.position, time);
        board.following = true;
        return {};
    });
}

void GameKeeper::RoundChanged() {
    const std::string round = rounds_ ? rounds_->CurrentRound() : "";
    const double time = settings_.clock();
    for (auto& [name, board] : boards_) {
        // A game of no round, or one that has not begun, belongs to the new round; the others keep theirs.
        const bool adopts = board.round.empty() || (board.moves.empty() && board.start == kStartPosition);
        if (board.gameId != 0 && adopts && board.round != round) {
            board.round = round;
            if (store_ && board.gameId > 0) store_->SetRound(board.gameId, round);
            Reconstruct(name, board, time, true);
        }
        Publish(name, board);
    }
    ReportStoreError();
}

std::vector<std::string> GameKeeper::BoardNames() const {
    std::vector<std::string> names;
    for (const auto& [name, board] : boards_) names.push_back(name);
    return names;
}

}  // namespace rumoserver
