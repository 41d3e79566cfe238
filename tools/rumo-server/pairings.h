#pragma once
// The pairings of a round, read from a CSV file, one board a line:
//   board, table, white player, black player[, event[, round]]
// where board is the board object's name (QVR_HALL3_serialbus_ttyUSB0_17) or
// port and bus address (ttyUSB0:17). Fields may be quoted ("Vries, J. de");
// empty lines, lines beginning with "#" and a header line beginning with "board" are skipped.

#include <optional>
#include <string>
#include <vector>

namespace rumoserver {

struct Pairing {
    std::string board;  // as written in the file
    std::string table, white, black, event, round;
};

class Pairings {
public:
    // False with the reason (file and line) when the file cannot be read or a line is malformed.
    bool Load(const std::string& path, std::string& error);
    bool Parse(const std::string& text, std::string& error);

    // The pairing of a board object, by its name or by its port and bus address.
    std::optional<Pairing> Find(const std::string& boardName) const;
    bool Empty() const { return pairings_.empty(); }

private:
    std::vector<Pairing> pairings_;
};

// The fields of one CSV line.
std::vector<std::string> SplitCsvLine(const std::string& line);

}  // namespace rumoserver
