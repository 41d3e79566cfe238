/*
 * Records arbiter actions as rows of an audit table and reads back the newest of them, newest
 * first, either as entries or, through AuditCsv, as a CSV text. Open must succeed first: until
 * then the member Add returns false and Entries returns nothing. The static Add writes through a
 * Database::Use the caller already holds, so an entry can be stored together with the change it
 * records.
 */
#include "server/arbiters/audit_trail.h"

#include <ctime>

#include "server/base/sqlite_query.h"

namespace rumoserver {

namespace {

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS audit(
  id INTEGER PRIMARY KEY,
  time REAL NOT NULL,
  arbiter TEXT NOT NULL,
  board TEXT NOT NULL,
  action TEXT NOT NULL,
  before TEXT NOT NULL,
  after TEXT NOT NULL);
)";

std::string CsvField(std::string field) {
    // A field starting with =, +, - or @ gets an apostrophe in front, so "-3" becomes '-3; this
    // happens before quoting, so the apostrophe ends up inside any quotes.
    if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@'))
        field.insert(0, 1, '\'');
    // Only fields that contain a comma, a quote, CR or LF are quoted, and each quote inside is
    // doubled: a"b becomes "a""b".
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string UtcTime(double time) {
    // The fractional seconds are cut off by the cast; gmtime_r is the POSIX thread-safe form of
    // gmtime.
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

bool AuditTrail::Open(Database& database, std::string& error) {
    if (!database.Prepare(kSchema, error)) return false;
    database_ = &database;
    return true;
}

bool AuditTrail::Add(const AuditEntry& entry) {
    if (!database_) return false;
    Database::Use use(*database_);
    return Add(use, entry);
}

bool AuditTrail::Add(Database::Use& use, const AuditEntry& entry) {
    Query query(use.Db(), "INSERT INTO audit(time, arbiter, board, action, before, after) VALUES(?,?,?,?,?,?)");
    query.Bind(1, entry.time)
        .Bind(2, entry.arbiter)
        .Bind(3, entry.board)
        .Bind(4, entry.action)
        .Bind(5, entry.before)
        .Bind(6, entry.after)
        .Step();
    return query.Ok();
}

std::vector<AuditEntry> AuditTrail::Entries(std::size_t limit) {
    std::vector<AuditEntry> entries;
    if (!database_) return entries;
    Database::Use use(*database_);
    Query query(use.Db(), "SELECT id, time, arbiter, board, action, before, after FROM audit ORDER BY id DESC LIMIT ?");
    // SQLite binds integers as 64-bit signed values, hence the cast from size_t.
    query.Bind(1, static_cast<std::int64_t>(limit));
    while (query.Step())
        entries.push_back({query.Integer(0), query.Real(1), query.Text(2), query.Text(3), query.Text(4), query.Text(5),
                           query.Text(6)});
    return entries;
}

std::string AuditCsv(const std::vector<AuditEntry>& entries) {
    std::string csv = "time (UTC),arbiter,board,action,before,after\r\n";
    for (const AuditEntry& entry : entries)
        csv += CsvField(UtcTime(entry.time)) + "," + CsvField(entry.arbiter) + "," + CsvField(entry.board) + "," +
               CsvField(entry.action) + "," + CsvField(entry.before) + "," + CsvField(entry.after) + "\r\n";
    return csv;
}

}  // namespace rumoserver
