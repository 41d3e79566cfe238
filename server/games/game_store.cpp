/*
 * Stores boards, games and their updates in SQLite tables and reads them back. Every write goes
 * through With, which joins the transaction opened by Begin when there is one and otherwise holds
 * the connection for that write alone, so the writes made between Begin and Commit are stored
 * together. Failures neither throw nor return an error. Fail keeps only the first message until
 * TakeError hands it over and clears it. Games reads every game first, then every update in id
 * order, attaching each update to its game by id.
 */
#include "server/games/game_store.h"

#include <map>
#include <sqlite3.h>

#include "server/base/sqlite_query.h"

namespace rumoserver {

namespace {

// CREATE TABLE IF NOT EXISTS leaves a table that already exists unchanged, so a column added to a
// table here must also get an ALTER statement in Open, or older databases will lack it.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS boards(
  name TEXT PRIMARY KEY,
  sequence TEXT NOT NULL,
  following INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS games(
  id INTEGER PRIMARY KEY,
  board TEXT NOT NULL,
  started REAL NOT NULL,
  start TEXT NOT NULL,
  white_clock TEXT NOT NULL,
  black_clock TEXT NOT NULL,
  finished INTEGER NOT NULL DEFAULT 0,
  pdn TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS updates(
  id INTEGER PRIMARY KEY,
  game INTEGER NOT NULL REFERENCES games(id),
  codes TEXT NOT NULL,
  time REAL NOT NULL,
  white_clock TEXT NOT NULL,
  black_clock TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS updates_of_game ON updates(game, id);
)";

}  // namespace

template <typename Write>
auto GameStore::With(Write write) {
    // Inside a transaction the write joins it, and nothing is stored until Commit succeeds.
    if (transaction_) return write(transaction_->Db());
    Database::Use use(database_);
    return write(use.Db());
}

bool GameStore::Open(std::string& error) {
    if (!database_.Prepare(kSchema, error)) return false;
    Database::Use use(database_);
    // Columns added after the first databases were made; the error of one already there is no fault.
    use.Exec("ALTER TABLE games ADD COLUMN result TEXT NOT NULL DEFAULT '*'");
    use.Exec("ALTER TABLE games ADD COLUMN round TEXT NOT NULL DEFAULT ''");
    use.Exec("ALTER TABLE updates ADD COLUMN start TEXT NOT NULL DEFAULT ''");
    use.Exec("ALTER TABLE boards ADD COLUMN gap TEXT NOT NULL DEFAULT ''");
    // Returns true whatever the ALTER statements did, so a real failure of one of them is not
    // reported here.
    return true;
}

void GameStore::Fail(sqlite3* db, const char* what) {
    // A failure that comes while one is already held is dropped, so the message names the earliest
    // failure since the last TakeError.
    if (error_.empty()) error_ = std::string(what) + ": " + sqlite3_errmsg(db);
}

std::string GameStore::TakeError() {
    std::string error;
    // The swap leaves error_ empty, so each failure is handed over once.
    error.swap(error_);
    return error;
}

std::vector<StoredBoard> GameStore::Boards() {
    return With([&](sqlite3* db) {
        std::vector<StoredBoard> boards;
        Query query(db, "SELECT name, sequence, following, gap FROM boards ORDER BY name");
        while (query.Step()) boards.push_back({query.Text(0), query.Text(1), query.Integer(2) != 0, query.Text(3)});
        if (!query.Ok()) Fail(db, "reading boards");
        return boards;
    });
}

std::vector<StoredGame> GameStore::Games() {
    return With([&](sqlite3* db) { return ReadGames(db); });
}

std::vector<StoredGame> GameStore::ReadGames(sqlite3* db) {
    std::vector<StoredGame> games;
    // Maps each game's id to its place in games, so the updates can be attached in one pass
    // instead of one query per game.
    std::map<std::int64_t, std::size_t> index;
    Query query(db,
                "SELECT id, board, started, start, white_clock, black_clock, finished, pdn, result, round FROM games "
                "ORDER BY id");
    while (query.Step()) {
        index[query.Integer(0)] = games.size();
        // The initializer follows StoredGame's member order: id, board, started, start, clocks,
        // finished, pdn, updates (the empty braces, filled below), result, round.
        games.push_back({query.Integer(0),
                         query.Text(1),
                         query.Real(2),
                         query.Text(3),
                         query.Text(4),
                         query.Text(5),
                         query.Integer(6) != 0,
                         query.Text(7),
                         {},
                         query.Text(8),
                         query.Text(9)});
    }
    if (!query.Ok()) Fail(db, "reading games");
    // Ordering by id keeps each game's updates in the order they were added.
    Query updates(db, "SELECT game, codes, time, white_clock, black_clock, start FROM updates ORDER BY id");
    while (updates.Step()) {
        const auto found = index.find(updates.Integer(0));
        // An update whose game was not among the rows read is skipped.
        if (found != index.end())
            games[found->second].updates.push_back(
                {updates.Text(1), updates.Real(2), updates.Text(3), updates.Text(4), updates.Text(5)});
    }
    if (!updates.Ok()) Fail(db, "reading updates");
    return games;
}

std::int64_t GameStore::AddGame(const std::string& board, double started, const std::string& start,
                                const std::string& whiteClock, const std::string& blackClock,
                                const std::string& round) {
    // Returns 0 on failure, the same value the keeper's Board uses for a board with no game.
    return With([&](sqlite3* db) -> std::int64_t {
        Query query(db,
                    "INSERT INTO games(board, started, start, white_clock, black_clock, round) VALUES(?,?,?,?,?,?)");
        query.Bind(1, board).Bind(2, started).Bind(3, start).Bind(4, whiteClock).Bind(5, blackClock).Bind(6, round);
        query.Step();
        if (!query.Ok()) {
            Fail(db, "storing a game");
            return 0;
        }
        // The new row's INTEGER PRIMARY KEY, which is the rowid, becomes the game's id.
        return sqlite3_last_insert_rowid(db);
    });
}

void GameStore::FinishGame(std::int64_t game) {
    With([&](sqlite3* db) {
        Query query(db, "UPDATE games SET finished=1 WHERE id=?");
        query.Bind(1, game).Step();
        if (!query.Ok()) Fail(db, "ending a game");
    });
}

void GameStore::SetResult(std::int64_t game, const std::string& result) {
    With([&](sqlite3* db) {
        Query query(db, "UPDATE games SET result=? WHERE id=?");
        query.Bind(1, result).Bind(2, game).Step();
        if (!query.Ok()) Fail(db, "storing a result");
    });
}

void GameStore::SetRound(std::int64_t game, const std::string& round) {
    With([&](sqlite3* db) {
        Query query(db, "UPDATE games SET round=? WHERE id=?");
        query.Bind(1, round).Bind(2, game).Step();
        if (!query.Ok()) Fail(db, "storing a game's round");
    });
}

void GameStore::AddUpdate(std::int64_t game, const StoredUpdate& update) {
    With([&](sqlite3* db) {
        Query query(db, "INSERT INTO updates(game, codes, time, white_clock, black_clock, start) VALUES(?,?,?,?,?,?)");
        query.Bind(1, game)
            .Bind(2, update.codes)
            .Bind(3, update.time)
            .Bind(4, update.whiteClock)
            .Bind(5, update.blackClock)
            .Bind(6, update.start)
            .Step();
        if (!query.Ok()) Fail(db, "storing a board change");
    });
}

void GameStore::SetPdn(std::int64_t game, const std::string& pdn) {
    With([&](sqlite3* db) {
        Query query(db, "UPDATE games SET pdn=? WHERE id=?");
        query.Bind(1, pdn).Bind(2, game).Step();
        if (!query.Ok()) Fail(db, "storing a PDN");
    });
}

void GameStore::SetBoard(const StoredBoard& board) {
    With([&](sqlite3* db) {
        // An upsert that adds a board the first time and afterwards replaces its sequence,
        // following and gap, so each name has one row.
        Query query(db, "INSERT INTO boards(name, sequence, following, gap) VALUES(?,?,?,?) "
                        "ON CONFLICT(name) DO UPDATE SET sequence=excluded.sequence, following=excluded.following, "
                        "gap=excluded.gap");
        query.Bind(1, board.name)
            .Bind(2, board.sequence)
            .Bind(3, std::int64_t{board.following ? 1 : 0})
            .Bind(4, board.gap)
            .Step();
        if (!query.Ok()) Fail(db, "storing a board");
    });
}

void GameStore::Begin() {
    // A second Begin joins the transaction already open, and the first Commit ends it.
    if (transaction_) return;
    transaction_.emplace(database_);
    // A transaction that failed to begin stays set, so writes still go through its connection
    // until Commit clears it.
    if (!transaction_->Begun()) Fail(transaction_->Db(), "starting a transaction");
}

void GameStore::Commit() {
    if (!transaction_) return;
    // Commits only when the transaction began, and clears it either way, so the next write runs on
    // its own again.
    if (transaction_->Begun() && !transaction_->Commit()) Fail(transaction_->Db(), "committing");
    transaction_.reset();
}

}  // namespace rumoserver
