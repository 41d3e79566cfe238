/*
 * Opens the server's SQLite connection in WAL mode, runs schemas on it, and carries out the SQL of
 * the Use and Transaction wrappers. Open builds and configures the new connection before it takes
 * the mutex, so it waits for a current Use only while it swaps the handle in. A Transaction starts
 * with BEGIN IMMEDIATE and is ended either by Commit or, failing that, by a ROLLBACK from its
 * destructor.
 */
#include "server/base/database.h"

#include <sqlite3.h>

namespace rumoserver {

namespace {

// Discards SQLite's error text and reports only success; sqlite3_free accepts the null message
// left on success.
bool Run(sqlite3* db, const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

}  // namespace

Database::~Database() {
    if (db_) sqlite3_close(db_);
}

bool Database::Open(const std::string& path, std::string& error) {
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so the class's mutex is what keeps
    // it to one thread at a time.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        // On failure SQLite may still return a handle that carries the message; a null handle
        // means none could be allocated, and sqlite3_close accepts null.
        error = "cannot open database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return false;
    }
    // Another process (a command that adds an arbiter) may write meanwhile.
    sqlite3_busy_timeout(db, 5000);
    // WAL with NORMAL sync: a killed process loses no commit; only a crash of the machine may lose the last ones.
    if (!Run(db, "PRAGMA journal_mode=WAL") || !Run(db, "PRAGMA synchronous=NORMAL")) {
        error = "cannot use database " + path + ": " + sqlite3_errmsg(db);
        sqlite3_close(db);
        return false;
    }
    std::lock_guard lock(mutex_);
    if (db_) sqlite3_close(db_);
    db_ = db;
    return true;
}

bool Database::Prepare(const char* schema, std::string& error) {
    Use use(*this);
    if (!db_) {
        error = "no database is open";
        return false;
    }
    if (use.Exec(schema)) return true;
    error = std::string("cannot make the tables: ") + sqlite3_errmsg(db_);
    return false;
}

bool Database::Use::Exec(const char* sql) { return db_ && Run(db_, sql); }

// IMMEDIATE takes the write lock at the start, so a competing writer is met (and waited on by the
// busy timeout) before any statement of the transaction runs.
Database::Transaction::Transaction(Database& database) : Use(database) { begun_ = Exec("BEGIN IMMEDIATE"); }

Database::Transaction::~Transaction() {
    if (begun_ && !done_) Exec("ROLLBACK");
}

bool Database::Transaction::Commit() {
    if (!begun_ || done_) return false;
    done_ = true;
    // done_ is set before COMMIT so the destructor never rolls back again; a refused COMMIT is
    // rolled back here instead.
    if (Exec("COMMIT")) return true;
    Exec("ROLLBACK");
    return false;
}

}  // namespace rumoserver
