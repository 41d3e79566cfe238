#include "server/games/game_store.h"

#include <map>
#include <sqlite3.h>

#include "server/base/sqlite_query.h"

namespace rumoserver {

namespace {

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

sqlite3* OpenDatabase(const std::string& path, const char* schema, std::string& error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "cannot open database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    // WAL with NORMAL sync: a killed process loses no commit; only a crash of the machine may lose the last ones.
    if (!ExecSql(db, "PRAGMA journal_mode=WAL") || !ExecSql(db, "PRAGMA synchronous=NORMAL") || !ExecSql(db, schema)) {
        error = "cannot use database " + path + ": " + sqlite3_errmsg(db);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

bool ExecSql(sqlite3* db, const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

GameStore::~GameStore() {
    if (db_) sqlite3_close(db_);
}

bool GameStore::Open(const std::string& path, std::string& error) {
    db_ = OpenDatabase(path, kSchema, error);
    if (!db_) return false;
    // Columns added after the first databases were made; the error of one already there is no fault.
    ExecSql(db_, "ALTER TABLE games ADD COLUMN result TEXT NOT NULL DEFAULT '*'");
    ExecSql(db_, "ALTER TABLE games ADD COLUMN round TEXT NOT NULL DEFAULT ''");
    ExecSql(db_, "ALTER TABLE updates ADD COLUMN start TEXT NOT NULL DEFAULT ''");
    return true;
}

bool GameStore::Exec(const char* sql) { return ExecSql(db_, sql); }

void GameStore::Fail(const char* what) {
    if (error_.empty()) error_ = std::string(what) + ": " + sqlite3_errmsg(db_);
}

std::string GameStore::TakeError() {
    std::string error;
    error.swap(error_);
    return error;
}

std::vector<StoredBoard> GameStore::Boards() {
    std::vector<StoredBoard> boards;
    Query query(db_, "SELECT name, sequence, following FROM boards ORDER BY name");
    while (query.Step()) boards.push_back({query.Text(0), query.Text(1), query.Integer(2) != 0});
    if (!query.Ok()) Fail("reading boards");
    return boards;
}

std::vector<StoredGame> GameStore::Games() {
    std::vector<StoredGame> games;
    std::map<std::int64_t, std::size_t> index;
    Query query(db_,
                "SELECT id, board, started, start, white_clock, black_clock, finished, pdn, result, round FROM games "
                "ORDER BY id");
    while (query.Step()) {
        index[query.Integer(0)] = games.size();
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
    if (!query.Ok()) Fail("reading games");
    Query updates(db_, "SELECT game, codes, time, white_clock, black_clock, start FROM updates ORDER BY id");
    while (updates.Step()) {
        const auto found = index.find(updates.Integer(0));
        if (found != index.end())
            games[found->second].updates.push_back(
                {updates.Text(1), updates.Real(2), updates.Text(3), updates.Text(4), updates.Text(5)});
    }
    if (!updates.Ok()) Fail("reading updates");
    return games;
}

std::int64_t GameStore::AddGame(const std::string& board, double started, const std::string& start,
                                const std::string& whiteClock, const std::string& blackClock,
                                const std::string& round) {
    Query query(db_, "INSERT INTO games(board, started, start, white_clock, black_clock, round) VALUES(?,?,?,?,?,?)");
    query.Bind(1, board).Bind(2, started).Bind(3, start).Bind(4, whiteClock).Bind(5, blackClock).Bind(6, round).Step();
    if (!query.Ok()) {
        Fail("storing a game");
        return 0;
    }
    return sqlite3_last_insert_rowid(db_);
}

void GameStore::FinishGame(std::int64_t game) {
    Query query(db_, "UPDATE games SET finished=1 WHERE id=?");
    query.Bind(1, game).Step();
    if (!query.Ok()) Fail("ending a game");
}

void GameStore::SetResult(std::int64_t game, const std::string& result) {
    Query query(db_, "UPDATE games SET result=? WHERE id=?");
    query.Bind(1, result).Bind(2, game).Step();
    if (!query.Ok()) Fail("storing a result");
}

void GameStore::SetRound(std::int64_t game, const std::string& round) {
    Query query(db_, "UPDATE games SET round=? WHERE id=?");
    query.Bind(1, round).Bind(2, game).Step();
    if (!query.Ok()) Fail("storing a game's round");
}

void GameStore::AddUpdate(std::int64_t game, const StoredUpdate& update) {
    Query query(db_, "INSERT INTO updates(game, codes, time, white_clock, black_clock, start) VALUES(?,?,?,?,?,?)");
    query.Bind(1, game)
        .Bind(2, update.codes)
        .Bind(3, update.time)
        .Bind(4, update.whiteClock)
        .Bind(5, update.blackClock)
        .Bind(6, update.start)
        .Step();
    if (!query.Ok()) Fail("storing a board change");
}

void GameStore::SetPdn(std::int64_t game, const std::string& pdn) {
    Query query(db_, "UPDATE games SET pdn=? WHERE id=?");
    query.Bind(1, pdn).Bind(2, game).Step();
    if (!query.Ok()) Fail("storing a PDN");
}

void GameStore::SetBoard(const StoredBoard& board) {
    Query query(db_, "INSERT INTO boards(name, sequence, following) VALUES(?,?,?) "
                     "ON CONFLICT(name) DO UPDATE SET sequence=excluded.sequence, following=excluded.following");
    query.Bind(1, board.name).Bind(2, board.sequence).Bind(3, std::int64_t{board.following ? 1 : 0}).Step();
    if (!query.Ok()) Fail("storing a board");
}

void GameStore::Begin() {
    if (!Exec("BEGIN")) Fail("starting a transaction");
}

void GameStore::Commit() {
    if (!Exec("COMMIT")) Fail("committing");
}

}  // namespace rumoserver
