#pragma once
// Keeps one librumo game per board object of "[boards]". A game begins at the
// start position, or at a position that stood still for the library's stable
// time with pieces of both sides; a board whose "sequence" starts over (the hall
// program reconnected or restarted) goes on with its game when its position is
// the game's or follows from it by legal moves. Every game's inputs and PDN go
// to the database, and each board's current game to <pdn dir>/<board>.pdn.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/base/database.h"
#include "server/games/board_codes.h"

class TAE_Root;

namespace rumoserver {

class GameStore;
class HallView;
class Rounds;
class RumoLibrary;
class ServerLog;

struct KeeperSettings {
    std::string pdnDir;             // "" writes no files
    double stableTime = 3.0;        // seconds a position must stand to begin a game
    int continuationPlies = 8;      // moves looked for between a game and a board that comes back
    int openingPlies = 30;          // moves looked for from the start to a board seen first under way
    double openingQuiet = 0.5;      // seconds a board stands before that search: not while a dump pours in
    std::function<double()> clock;  // seconds; GameKeeper::Now when empty
};

// What an arbiter's correction did to a board's game, for the audit trail.
struct Correction {
    std::string error;  // why nothing changed; "" when done
    std::string before, after;
};

// Writes what a correction did into the trail, in the correction's own transaction (null without a
// database), so that both are stored or neither.
using CorrectionRecord = std::function<void(Database::Use* transaction, const Correction& correction)>;

inline const std::vector<std::string> kResults = {"2-0", "1-1", "0-2", "*"};

// Every call but the constructor runs on the games' thread (GamesThread), one at a time.
class GameKeeper {
public:
    // `store`, `view` and `rounds` may be null.
    GameKeeper(ServerLog& log, RumoLibrary& library, GameStore* store, HallView* view, const Rounds* rounds,
               KeeperSettings settings);
    GameKeeper(const GameKeeper&) = delete;
    GameKeeper& operator=(const GameKeeper&) = delete;

    // Rebuilds the games of the database; call once before the first statement.
    void Restore();
    // After every statement applied to the tree.
    void OnStatement(TAE_Root& tree, const std::string& statement);
    // Now and then: positions become stable and moves count after a quiet time,
    // without a new statement.
    void Refresh();

    // An arbiter's corrections. Each is checked before anything changes, stored with what `record`
    // writes, and published; a refused one says why in `error` and records nothing.
    Correction SetResult(const std::string& name, const std::string& result, const CorrectionRecord& record = {});
    Correction TakeBack(const std::string& name, int plies, const CorrectionRecord& record = {});
    // `fen` in the PDN form ("W:W31,...:B1,...", either side to move) or 50 letters of the diagram,
    // white to move.
    Correction SetPosition(const std::string& name, const std::string& fen, const CorrectionRecord& record = {});
    // Moves an arbiter enters from the scoresheet ("1. 33-28 18-22 2. 38-33 ..."), checked to be
    // legal and to end where the board was seen; the game then holds them. A game that waits for
    // moves made while its hall program was away, in an order not known, gets the moves from where
    // it waits to where the board came back, and goes on with what the board did since. Else a game
    // seen first under way gets the moves from the start position to where it began, with white to
    // move, before its own.
    Correction EnterMissingMoves(const std::string& name, const std::string& moves,
                                 const CorrectionRecord& record = {});
    // The board's game ends; its later changes begin the next game.
    Correction EndGame(const std::string& name, const CorrectionRecord& record = {});
    // A new game begins at the board's position now.
    Correction StartGame(const std::string& name, const CorrectionRecord& record = {});
    // A new round is current: the games that have not begun yet belong to it.
    void RoundChanged();
    std::vector<std::string> BoardNames() const;

    // Seconds on the server's clock, which the database keeps across restarts.
    static double Now();

private:
    // Moves made while the hall program was away, in an order the positions do not tell: the game
    // waits at `from` for an arbiter to enter the moves that lead to `to`, where the board stood
    // after the sequence `head` + `codes`.
    struct Gap {
        std::string from;
        std::optional<bool> whiteFirst;  // none when either side may begin
        std::string to, head, codes;
    };
    struct Board {
        // The board as its hall program reports it.
        std::string head, codes;  // the last "sequence" value
        std::string position = kEmptyPosition;
        double changedAt = 0;
        bool following = false;     // its changes go into its game
        std::string triedPosition;  // the last position looked at for moves from the game's
        std::string openingTried;   // the last position looked at for moves from the start
        std::string candidate;      // a position that stood still: a game begins there when a side moves
        std::string whiteClock, blackClock, clockState, table, white, black;
        // Its game; gameId 0 while none has begun.
        std::int64_t gameId = 0;
        double gameStarted = 0;
        std::string libraryId, start, gameCodes, gamePosition;
        bool leftStart = false;
        bool complete = true;
        std::string pdn;           // librumo's text, without our tags
        std::string playedBefore;  // a comment on the moves before the first position, not known
        std::vector<std::string> moves, positions;
        bool whiteStarts = true;
        std::string result = "*";
        std::string round;
        std::optional<Gap> gap;
    };

    void OnSequence(const std::string& name, Board& board, const std::string& value, double time);
    void Decide(const std::string& name, Board& board, double time);
    bool ContinueGame(const std::string& name, Board& board, double time);
    void BeginAtCandidate(const std::string& name, Board& board, const std::string& added, double time);
    void Feed(Board& board, const std::string& codes, double time);
    bool BeginFromStart(const std::string& name, Board& board, double time);
    void FinishGame(const std::string& name, Board& board, double time);
    // The arbiter's moves of a game's gap; an error, or "" when the game holds them.
    std::string FillGap(const std::string& name, Board& board, const std::string& moves, double time);
    // The game starts over from `start` with `codes`, its earlier inputs dropped; the board's own
    // changes are matched again from there once it moves.
    void Rebase(const std::string& name, Board& board, const std::string& start, const std::string& codes, double time,
                bool whiteToMove);
    // Runs a correction on a board with a game, storing it with its record and publishing it.
    template <typename Change>
    Correction Correct(const std::string& name, bool needsGame, const CorrectionRecord& record, Change change);
    void NewGame(const std::string& name, Board& board, const std::string& position, double time,
                 bool whiteToMove = true, const std::string& playedBefore = "");
    void Reconstruct(const std::string& name, Board& board, double time, bool force = false);
    std::string TaggedPdn(const std::string& name, const Board& board) const;
    void WriteFile(const std::string& path, const std::string& text);
    void Publish(const std::string& name, const Board& board);
    void StoreBoard(const std::string& name, const Board& board);
    void ReportStoreError();

    ServerLog& log_;
    RumoLibrary& library_;
    GameStore* store_;
    HallView* view_;
    const Rounds* rounds_;
    KeeperSettings settings_;
    std::int64_t nextLocalGame_ = 1;  // game numbers without a database
    std::map<std::string, Board> boards_;
    std::set<std::string> unwritable_;  // reported once until they work again
    double lastRefresh_ = 0;
};

// STABLE_TIME as the library reads it from "ebs.config" in the working directory.
double LibraryStableTime();

}  // namespace rumoserver
