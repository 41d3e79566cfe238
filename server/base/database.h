#pragma once
// The server's one SQLite connection (WAL), shared by the games, the rounds, the arbiters'
// accounts and the trail. One thread uses it at a time: a Use holds it, a Transaction holds it
// from BEGIN to COMMIT, so that what belongs together (a correction and its trail entry) is
// written together or not at all.

#include <mutex>
#include <string>

struct sqlite3;

namespace rumoserver {

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens or creates the file; false with the reason.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return db_ != nullptr; }
    // Runs a part's schema (CREATE ... IF NOT EXISTS); false with the reason.
    bool Prepare(const char* schema, std::string& error);

    // The connection, held by this thread until the Use goes.
    class Use {
    public:
        explicit Use(Database& database) : lock_(database.mutex_), db_(database.db_) {}
        sqlite3* Db() const { return db_; }
        // Runs SQL without parameters; false on failure.
        bool Exec(const char* sql);

    private:
        std::unique_lock<std::mutex> lock_;
        sqlite3* db_;
    };

    // BEGIN when made; ROLLBACK when it goes without Commit.
    class Transaction : public Use {
    public:
        explicit Transaction(Database& database);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        bool Begun() const { return begun_; }
        // False when the database refused: then nothing of it was written.
        bool Commit();

    private:
        bool begun_ = false;
        bool done_ = false;
    };

private:
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace rumoserver
