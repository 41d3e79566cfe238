/*
 * Runs plain SQL, and on start-up rewrites stored text through a utf8_text SQL function.
 * RepairText registers that function, lists the user tables and their TEXT-typed columns with
 * Query, then updates each column in place and returns the sum of changed rows.
 */
#include "server/base/sqlite_query.h"

#include <vector>

namespace rumoserver {

namespace {

// A null value is passed on as an empty view; SQLITE_TRANSIENT makes SQLite copy the result before
// `repaired` is destroyed.
void Utf8TextFunction(sqlite3_context* context, int, sqlite3_value** values) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(values[0]));
    const std::string repaired = Utf8Text(std::string_view(text ? text : "", text ? size : 0));
    sqlite3_result_text(context, repaired.data(), static_cast<int>(repaired.size()), SQLITE_TRANSIENT);
}

// Doubles each embedded double quote so a table or column name goes into SQL as an identifier: a"b
// becomes "a""b".
std::string Quoted(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

bool ExecSql(sqlite3* db, const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

int RepairText(sqlite3* db) {
    // Returns 0 when the function cannot be registered, since none of the updates could run
    // without it.
    if (sqlite3_create_function(db, "utf8_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Utf8TextFunction,
                                nullptr, nullptr) != SQLITE_OK)
        return 0;
    std::vector<std::string> tables;
    {
        // The table names are collected and this query is finalized before any UPDATE touches
        // those tables.
        Query query(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%'");
        while (query.Step()) tables.push_back(query.Text(0));
    }
    int changed = 0;
    for (const std::string& table : tables) {
        std::vector<std::string> columns;
        {
            // Matches any declared column type containing TEXT; the table name is bound as a
            // parameter.
            Query query(db, "SELECT name FROM pragma_table_info(?) WHERE type LIKE '%TEXT%'");
            query.Bind(1, table);
            while (query.Step()) columns.push_back(query.Text(0));
        }
        for (const std::string& column : columns) {
            // A repaired key that another row holds already stays as it was (OR IGNORE) rather than fail the start.
            const std::string sql = "UPDATE OR IGNORE " + Quoted(table) + " SET " + Quoted(column) + "=utf8_text(" +
                                    Quoted(column) + ") WHERE typeof(" + Quoted(column) + ")='text' AND " +
                                    Quoted(column) + "<>utf8_text(" + Quoted(column) + ")";
            // A failed UPDATE adds nothing; sqlite3_changes counts only the rows changed by the
            // statement just run.
            if (ExecSql(db, sql.c_str())) changed += sqlite3_changes(db);
        }
    }
    return changed;
}

}  // namespace rumoserver
