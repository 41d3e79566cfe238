/*
 * Wraps one prepared statement so that preparing, binding and stepping share a single ok_ flag.
 * Once any step fails, later Binds and Steps do nothing and Step returns false, so a caller can
 * chain Binds, loop on Step, and check Ok() once at the end. Parameter indexes are SQLite's,
 * starting at 1, and column reads are valid only while Step has just returned true.
 */
#pragma once
// One prepared SQLite statement with its parameters bound, finalized on scope exit.
// Every value from outside goes in as a parameter, never into the SQL text.

#include <cstdint>
#include <sqlite3.h>
#include <string>

namespace rumoserver {

class Query {
public:
    // Only the first statement of `sql` is compiled; on failure statement_ stays null, which
    // sqlite3_finalize accepts.
    Query(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) == SQLITE_OK; }
    ~Query() { sqlite3_finalize(statement_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be destroyed before Step
    // runs.
    Query& Bind(int index, const std::string& text) {
        if (ok_)
            ok_ = sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
                  SQLITE_OK;
        return *this;
    }
    Query& Bind(int index, double value) {
        if (ok_) ok_ = sqlite3_bind_double(statement_, index, value) == SQLITE_OK;
        return *this;
    }
    Query& Bind(int index, std::int64_t value) {
        if (ok_) ok_ = sqlite3_bind_int64(statement_, index, value) == SQLITE_OK;
        return *this;
    }
    // True while a row is there.
    bool Step() {
        if (!ok_) return false;
        const int rc = sqlite3_step(statement_);
        // ROW and DONE both keep ok_; any other code ends the statement for good. After DONE, Step
        // returns false with Ok() still true.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) ok_ = false;
        return rc == SQLITE_ROW;
    }
    bool Ok() const { return ok_; }
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(statement_, column);
        // The length is read from sqlite3_column_bytes after sqlite3_column_text, as SQLite asks,
        // so text holding zero bytes stays whole; a NULL column gives an empty string.
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                    : std::string();
    }
    double Real(int column) const { return sqlite3_column_double(statement_, column); }
    std::int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    sqlite3_stmt* statement_ = nullptr;
    bool ok_ = false;
};

}  // namespace rumoserver
