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
#include <set>
#include <string>
#include <vector>

#include "tools/rumo-server/board_codes.h"

class TAE_Root;

namespace rumoserver {

class GameStore;
class HallView;
class Pairings;
class RumoLibrary;
class ServerLog;

struct KeeperSettings {
    std::string pdnDir;             // "" writes no files
    double stableTime = 3.0;        // seconds a position must stand to begin a game
    int continuationPlies = 8;      // moves looked for between a game and a board that comes back
    std::function<double()> clock;  // seconds; GameKeeper::Now when empty
};

class GameKeeper {
public:
    // `store`, `view` and `pairings` may be null.
    GameKeeper(ServerLog& log, RumoLibrary& library, GameStore* store, HallView* view, const Pairings* pairings,
               KeeperSettings settings);
    GameKeeper(const GameKeeper&) = delete;
    GameKeeper& operator=(const GameKeeper&) = delete;

    // Rebuilds the games of the database; call once before the first statement.
    void Restore();
    // After every statement applied to the tree; the caller serializes the calls.
    void OnStatement(TAE_Root& tree, const std::string& statement);
    // Now and then: positions become stable and moves count after a quiet time,
    // without a new statement.
    void Refresh();

    // Seconds on the server's clock, which the database keeps across restarts.
    static double Now();

private:
    struct Board {
        // The board as its hall program reports it.
        std::string head, codes;  // the last "sequence" value
        std::string position = kEmptyPosition;
        double changedAt = 0;
        bool following = false;     // its changes go into its game
        std::string triedPosition;  // the last position looked at for moves from the game's
        std::string candidate;      // a position that stood still: a game begins there when white moves
        std::string whiteClock, blackClock, clockState, table, white, black;
        // Its game; gameId 0 while none has begun.
        std::int64_t gameId = 0;
        double gameStarted = 0;
        std::string libraryId, start, gameCodes, gamePosition;
        bool leftStart = false;
        bool complete = true;
        std::string pdn;  // librumo's text, without our tags
        std::vector<std::string> moves, positions;
        bool whiteStarts = true;
    };

    void OnSequence(const std::string& name, Board& board, const std::string& value, double time);
    void Decide(const std::string& name, Board& board, double time);
    bool ContinueGame(const std::string& name, Board& board, double time);
    void BeginAtCandidate(const std::string& name, Board& board, const std::string& added, double time);
    void Feed(Board& board, const std::string& codes, double time);
    void NewGame(const std::string& name, Board& board, const std::string& position, double time);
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
    const Pairings* pairings_;
    KeeperSettings settings_;
    std::int64_t nextLocalGame_ = 1;  // game numbers without a database
    std::map<std::string, Board> boards_;
    std::set<std::string> unwritable_;  // reported once until they work again
    double lastRefresh_ = 0;
};

// STABLE_TIME as the library reads it from "ebs.config" in the working directory.
double LibraryStableTime();

}  // namespace rumoserver
