#pragma once
// The server's database: every board with the last "sequence" value it sent,
// every game's inputs (start, clocks, event codes with their times) and its PDN.
// One SQLite file in WAL mode; a killed server finds there all it took in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/base/database.h"

namespace rumoserver {

struct StoredUpdate {
    std::string codes;  // the event codes added by this update
    double time = 0;
    std::string whiteClock, blackClock;
    // An arbiter's correction: the game starts over from this position (as `StoredGame::start`) with
    // `codes` as all its codes.
    std::string start;
};

struct StoredGame {
    std::int64_t id = 0;
    std::string board;
    double started = 0;
    std::string start;  // 50 letters, and "B" after them when black moved first
    std::string whiteClock, blackClock;
    bool finished = false;
    std::string pdn;
    std::vector<StoredUpdate> updates;
    std::string result = "*";  // "2-0", "1-1", "0-2" or "*"
    std::string round;         // the round current when it began
};

struct StoredBoard {
    std::string name;
    std::string sequence;    // the last "sequence" value
    bool following = false;  // the board's changes went into its game
    std::string gap;         // its game waits for an arbiter's moves (the keeper's text); "" when not
};

// Used by the games' thread only.
class GameStore {
public:
    explicit GameStore(Database& database) : database_(database) {}
    GameStore(const GameStore&) = delete;
    GameStore& operator=(const GameStore&) = delete;

    // Makes the tables; false with the reason.
    bool Open(std::string& error);

    std::vector<StoredBoard> Boards();
    std::vector<StoredGame> Games();  // in the order they began, with their updates

    std::int64_t AddGame(const std::string& board, double started, const std::string& start,
                         const std::string& whiteClock, const std::string& blackClock, const std::string& round = "");
    void SetResult(std::int64_t game, const std::string& result);
    void SetRound(std::int64_t game, const std::string& round);
    void FinishGame(std::int64_t game);
    void AddUpdate(std::int64_t game, const StoredUpdate& update);
    void SetPdn(std::int64_t game, const std::string& pdn);
    void SetBoard(const StoredBoard& board);

    // Writes of one statement, or of a correction and its trail entry, go together.
    void Begin();
    void Commit();
    // The open transaction between Begin and Commit, for more writes in it; null outside.
    Database::Use* Transaction() { return transaction_ ? &*transaction_ : nullptr; }

    // The last failure, "" when none; failures are reported once each.
    std::string TakeError();

private:
    // Runs `write` with the connection: in the open transaction, or holding it for that write alone.
    template <typename Write>
    auto With(Write write);
    void Fail(sqlite3* db, const char* what);
    std::vector<StoredGame> ReadGames(sqlite3* db);

    Database& database_;
    std::optional<Database::Transaction> transaction_;
    std::string error_;
};

}  // namespace rumoserver
