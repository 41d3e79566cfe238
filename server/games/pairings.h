#pragma once
// The pairings of a round, read from a CSV file, one board a line:
//   board, table, white player, black player[, event[, round]]
// where board is the board object's name (QVR_HALL3_serialbus_ttyUSB0_17) or
// port and bus address (ttyUSB0:17). Fields may be quoted ("Vries, J. de");
// empty lines, lines beginning with "#" and a header line beginning with "board" are skipped.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rumoserver {

struct Pairing {
    std::string board;  // as written in the file
    std::string table, white, black, event, round;
};

// Read by the hall programs' lines and the games while an arbiter may replace it: every call locks.
class Pairings {
public:
    // False with the reason (file and line) when the file cannot be read or a line is malformed.
    bool Load(const std::string& path, std::string& error);
    bool Parse(const std::string& text, std::string& error);
    // Replaces the whole list, as a new round does.
    void Assign(std::vector<Pairing> pairings);
    std::vector<Pairing> All() const;

    // The pairing of a board object, by its name or by its port and bus address.
    std::optional<Pairing> Find(const std::string& boardName) const;
    bool Empty() const;

private:
    mutable std::mutex mutex_;
    std::vector<Pairing> pairings_;
};

// Whether a pairing's board field (a name, or PORT:ADDRESS) names that board object.
bool PairingNamesBoard(const std::string& field, const std::string& boardName);

// The fields of one CSV line.
std::vector<std::string> SplitCsvLine(const std::string& line);

}  // namespace rumoserver
