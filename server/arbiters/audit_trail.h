#pragma once
// Every arbiter action, kept in the server's database: who, when, which board,
// what was done, and the game before and after it.

#include <cstdint>
#include <string>
#include <vector>

#include "server/base/database.h"

namespace rumoserver {

struct AuditEntry {
    std::int64_t id = 0;
    double time = 0;  // seconds since 1970
    std::string arbiter, board, action;
    std::string before, after;  // the game's PDN (or the round's pairings) before and after
};

class AuditTrail {
public:
    AuditTrail() = default;
    AuditTrail(const AuditTrail&) = delete;
    AuditTrail& operator=(const AuditTrail&) = delete;

    // Makes its table in the server's database; false with the reason.
    bool Open(Database& database, std::string& error);
    // False when the database refused it.
    bool Add(const AuditEntry& entry);
    // In a transaction of the caller's, with the change it records.
    static bool Add(Database::Use& use, const AuditEntry& entry);
    // The newest `limit` entries, newest first.
    std::vector<AuditEntry> Entries(std::size_t limit = 1000);

private:
    Database* database_ = nullptr;
};

// The entries as CSV (RFC 4180): a header line, then one line per entry; fields quoted where they need it.
// Fields a spreadsheet would run as a formula get a leading apostrophe.
std::string AuditCsv(const std::vector<AuditEntry>& entries);
// "2026-12-13 09:41:07" in UTC.
std::string UtcTime(double time);

}  // namespace rumoserver
