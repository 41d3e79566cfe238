/*
 * Checks the pairings files an arbiter sends for a round, stores applied rounds in SQLite, and
 * keeps every round's pairings in memory, with the current round's list also held in current_.
 * Open creates the tables, loads every stored pairing and makes the most recently applied round
 * current. CheckPairings reports every problem with its line and returns pairings only when there
 * are none. Apply then writes them in one transaction and updates memory only after the commit.
 * The database connection is always taken before mutex_.
 */
#include "server/games/rounds.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "server/base/sqlite_query.h"
#include "server/base/utf8_text.h"

namespace rumoserver {

namespace {

// Pairing rows are keyed by round and line, which keeps the file's order. The applied time is a
// Julian day number, and Open uses it to pick the latest round.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS rounds(
  name TEXT PRIMARY KEY,
  csv TEXT NOT NULL,
  applied REAL NOT NULL);
CREATE TABLE IF NOT EXISTS round_pairings(
  round TEXT NOT NULL,
  line INTEGER NOT NULL,
  board TEXT NOT NULL,
  tableno TEXT NOT NULL,
  white TEXT NOT NULL,
  black TEXT NOT NULL,
  event TEXT NOT NULL,
  PRIMARY KEY(round, line));
)";

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Only ASCII control bytes count here; bytes from 0x80 up pass, and UTF-8 is checked separately.
bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

}  // namespace

bool IsRoundName(const std::string& round) {
    return !round.empty() && round.size() <= kMaxRoundName && std::all_of(round.begin(), round.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
}

std::vector<PairingProblem> CheckPairings(const std::string& csv, const std::string& round,
                                          const std::vector<std::string>& knownBoards, std::vector<Pairing>& pairings) {
    std::vector<PairingProblem> problems;
    pairings.clear();
    if (!IsRoundName(round))
        problems.push_back({0, "the round is named by 1 to 32 letters, digits, \".\", \"-\" or \"_\""});
    if (csv.size() > kMaxPairingsFile) {
        problems.push_back({0, "the file is larger than 256 KiB"});
        return problems;
    }
    std::map<std::string, int> tables, boards;
    std::istringstream lines(csv);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        auto problem = [&](std::string reason) { problems.push_back({number, std::move(reason)}); };
        if (!IsUtf8(line)) {
            problem("not UTF-8");
            continue;
        }
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        auto fields = SplitCsvLine(trimmed);
        if (number == 1 && (fields[0] == "board" || fields[0] == "Board")) continue;
        if (fields.size() < 4 || fields.size() > 6) {
            problem("wrong column count: " + std::to_string(fields.size()) +
                    " columns, want board, table, white, black[, event[, round]]");
            continue;
        }
        fields.resize(6);
        if (std::any_of(fields.begin(), fields.end(), HasControl)) {
            problem("a field holds a control character");
            continue;
        }
        if (std::any_of(fields.begin(), fields.end(), [](const std::string& f) { return f.size() > 200; })) {
            problem("a field is longer than 200 bytes");
            continue;
        }
        const std::string& board = fields[0];
        const auto known = std::find_if(knownBoards.begin(), knownBoards.end(),
                                        [&](const std::string& name) { return PairingNamesBoard(board, name); });
        // The same board under two names (ttyUSB0:17 and its object's name) is a duplicate too.
        if (board.empty())
            problem("missing board");
        else if (known == knownBoards.end())
            problem("unknown board " + board);
        else if (const auto [at, added] = boards.emplace(*known, number); !added)
            problem("duplicate board " + board + " (line " + std::to_string(at->second) + ")");
        if (fields[1].empty())
            problem("missing table");
        else if (const auto [at, added] = tables.emplace(fields[1], number); !added)
            problem("duplicate table " + fields[1] + " (line " + std::to_string(at->second) + ")");
        if (fields[2].empty()) problem("missing player: white");
        if (fields[3].empty()) problem("missing player: black");
        if (!fields[5].empty() && fields[5] != round) problem("round " + fields[5] + " in a file for round " + round);
        pairings.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], round});
    }
    // A file holding only comments or a header has no line problems but still fails here.
    if (problems.empty() && pairings.empty()) problems.push_back({0, "the file pairs no board"});
    // Any problem empties the output, so a caller gets all the pairings or none.
    if (!problems.empty()) pairings.clear();
    return problems;
}

bool Rounds::Open(Database& database, std::string& error) {
    if (!database.Prepare(kSchema, error)) return false;
    database_ = &database;
    Database::Use use(database);
    // The connection is taken before mutex_, in the same order as Apply.
    std::lock_guard lock(mutex_);
    Query query(use.Db(), "SELECT round, board, tableno, white, black, event FROM round_pairings ORDER BY round, line");
    while (query.Step())
        rounds_[query.Text(0)].push_back(
            {query.Text(1), query.Text(2), query.Text(3), query.Text(4), query.Text(5), query.Text(0)});
    Query latest(use.Db(), "SELECT name FROM rounds ORDER BY applied DESC LIMIT 1");
    if (latest.Step()) {
        currentRound_ = latest.Text(0);
        // operator[] makes an empty entry when the latest round has no pairing rows, and that
        // round then starts with an empty list.
        current_.Assign(rounds_[currentRound_]);
    }
    // Errors are checked only after both queries, so on failure rounds_ may already hold some
    // rows.
    if (!query.Ok() || !latest.Ok()) {
        error = std::string("cannot read the rounds: ") + sqlite3_errmsg(use.Db());
        return false;
    }
    return true;
}

std::string Rounds::CurrentRound() const {
    std::lock_guard lock(mutex_);
    return currentRound_;
}

// The pairings are expected to come from CheckPairings. Without a database, only memory changes.
// Any failed statement or commit returns false before memory is touched.
bool Rounds::Apply(const std::string& round, const std::string& csv, std::vector<Pairing> pairings) {
    // The database first, then the rounds in memory: the connection is always taken before the mutex.
    if (database_) {
        Database::Transaction transaction(*database_);
        sqlite3* db = transaction.Db();
        if (!transaction.Begun()) return false;
        // The round's old lines are deleted first, so applying a round again replaces its
        // pairings, renumbered from 1.
        Query remove(db, "DELETE FROM round_pairings WHERE round=?");
        remove.Bind(1, round).Step();
        bool ok = remove.Ok();
        std::int64_t line = 0;
        for (const Pairing& pairing : pairings) {
            Query add(db, "INSERT INTO round_pairings(round, line, board, tableno, white, black, event) "
                          "VALUES(?,?,?,?,?,?,?)");
            add.Bind(1, round)
                .Bind(2, ++line)
                .Bind(3, pairing.board)
                .Bind(4, pairing.table)
                .Bind(5, pairing.white)
                .Bind(6, pairing.black)
                .Bind(7, pairing.event)
                .Step();
            ok = ok && add.Ok();
        }
        // The upsert refreshes the applied time, so this round becomes the latest for the next
        // Open.
        Query stored(db, "INSERT INTO rounds(name, csv, applied) VALUES(?,?,julianday('now')) "
                         "ON CONFLICT(name) DO UPDATE SET csv=excluded.csv, applied=excluded.applied");
        stored.Bind(1, round).Bind(2, csv).Step();
        ok = ok && stored.Ok();
        if (!ok || !transaction.Commit()) return false;
    }
    std::lock_guard lock(mutex_);
    rounds_[round] = pairings;
    currentRound_ = round;
    current_.Assign(std::move(pairings));
    return true;
}

// Adopts whatever current_ already holds, naming it by its first pairing's round. When that is
// empty, Names leaves the entry out.
void Rounds::UseStartPairings() {
    std::lock_guard lock(mutex_);
    const auto all = current_.All();
    currentRound_ = all.empty() ? "" : all.front().round;
    rounds_[currentRound_] = all;
}

// Looks only in the given round's list; the first matching pairing in stored order wins.
std::optional<Pairing> Rounds::Find(const std::string& round, const std::string& boardName) const {
    std::lock_guard lock(mutex_);
    const auto found = rounds_.find(round);
    if (found == rounds_.end()) return std::nullopt;
    for (const Pairing& pairing : found->second)
        if (PairingNamesBoard(pairing.board, boardName)) return pairing;
    return std::nullopt;
}

// rounds_ is a map, so the names come out sorted, and the unnamed entry is skipped.
std::vector<std::string> Rounds::Names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, pairings] : rounds_)
        if (!name.empty()) names.push_back(name);
    return names;
}

}  // namespace rumoserver
