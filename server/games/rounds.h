#pragma once
// The rounds of an event: each round's pairings as uploaded, which round is current,
// all kept in the server's database. A file is checked whole before anything of it is used.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/base/database.h"
#include "server/games/pairings.h"

namespace rumoserver {

struct PairingProblem {
    int line = 0;  // 1 for the first line of the file
    std::string reason;
};

inline constexpr std::size_t kMaxPairingsFile = 256 * 1024;
inline constexpr std::size_t kMaxRoundName = 32;

// Checks a pairings file for `round` against the boards the server knows: every bad line with its reason
// (not UTF-8, wrong column count, unknown board, missing player, duplicate table or board, another round).
// Empty when the file is good; then `pairings` holds its lines, each with the round.
std::vector<PairingProblem> CheckPairings(const std::string& csv, const std::string& round,
                                          const std::vector<std::string>& knownBoards, std::vector<Pairing>& pairings);
// A round's name: 1 to 32 letters, digits, ".", "-" or "_".
bool IsRoundName(const std::string& round);

class Rounds {
public:
    Rounds() = default;
    Rounds(const Rounds&) = delete;
    Rounds& operator=(const Rounds&) = delete;

    // Opens the tables and makes the stored current round current in `current`.
    bool Open(Database& database, std::string& error);
    // The pairings everybody reads: the current round's.
    Pairings& Current() { return current_; }
    const Pairings& Current() const { return current_; }
    std::string CurrentRound() const;
    // Stores a checked round and makes it current; false when the database refused it.
    bool Apply(const std::string& round, const std::string& csv, std::vector<Pairing> pairings);
    // Pairings given at start (--pairings): current for this run, not stored.
    void UseStartPairings();
    // The pairing of a board in a round ("" for the pairings of a run without rounds).
    std::optional<Pairing> Find(const std::string& round, const std::string& boardName) const;
    std::vector<std::string> Names() const;

private:
    Database* database_ = nullptr;
    mutable std::mutex mutex_;
    std::string currentRound_;
    std::map<std::string, std::vector<Pairing>> rounds_;
    Pairings current_;
};

}  // namespace rumoserver
