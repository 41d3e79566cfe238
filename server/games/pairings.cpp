/*
 * Reads round pairings from CSV text into a list guarded by a mutex, and matches board object
 * names against each pairing's board field. Load reads the whole file and hands the text to Parse.
 * Parse checks every line before adding any, so a malformed line leaves the list as it was. A good
 * text is appended to the list, while Assign replaces the whole list. Find returns the first
 * pairing, in list order, whose field names the board.
 */
#include "server/games/pairings.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace rumoserver {

namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// A quote opens a quoted field only when nothing but blanks come before it in that field. Inside
// quotes, a doubled quote gives one quote. Characters after the closing quote and before the comma
// are dropped, and quoted fields are not trimmed. Example: `a, "Vries, J. de" x,b` gives "a",
// "Vries, J. de" and "b". An unclosed quote takes the rest of the line.
std::vector<std::string> SplitCsvLine(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false, wasQuoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && Trim(field).empty()) {
            quoted = wasQuoted = true;
            field.clear();
        } else if (c == ',') {
            fields.push_back(wasQuoted ? field : Trim(field));
            field.clear();
            wasQuoted = false;
        } else if (!wasQuoted) {
            field += c;
        }
    }
    // The last field is always pushed, so even an empty line yields one field, and fields[0] is
    // always safe to read.
    fields.push_back(wasQuoted ? field : Trim(field));
    return fields;
}

bool Pairings::Load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read pairings " + path;
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!Parse(text, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool Pairings::Parse(const std::string& text, std::string& error) {
    std::vector<Pairing> pairings;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        auto fields = SplitCsvLine(trimmed);
        // A header is skipped only on the text's first line.
        if (number == 1 && (fields[0] == "board" || fields[0] == "Board")) continue;
        if (fields.size() < 4 || fields.size() > 6 || fields[0].empty()) {
            error = "line " + std::to_string(number) + ": want board, table, white, black[, event[, round]]";
            return false;
        }
        // A statement ends at ";" before a line end, so no value may carry a line end.
        fields.resize(6);
        // The round is taken as written in the file, and it is empty when the column is missing.
        pairings.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
    }
    // The lock is taken only for the append, after all lines have been checked.
    std::lock_guard lock(mutex_);
    pairings_.insert(pairings_.end(), pairings.begin(), pairings.end());
    return true;
}

void Pairings::Assign(std::vector<Pairing> pairings) {
    std::lock_guard lock(mutex_);
    pairings_ = std::move(pairings);
}

std::vector<Pairing> Pairings::All() const {
    std::lock_guard lock(mutex_);
    return pairings_;
}

bool Pairings::Empty() const {
    std::lock_guard lock(mutex_);
    return pairings_.empty();
}

// For "ttyUSB0:17" the suffix is "_ttyUSB0_17", which matches "QVR_HALL3_serialbus_ttyUSB0_17".
// rfind splits at the last colon, and a field that starts with a colon never matches by suffix.
bool PairingNamesBoard(const std::string& field, const std::string& boardName) {
    if (field == boardName) return true;
    const auto colon = field.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string suffix(1, '_');
    suffix.append(field, 0, colon).append(1, '_').append(field, colon + 1);
    return EndsWith(boardName, suffix);
}

std::optional<Pairing> Pairings::Find(const std::string& boardName) const {
    std::lock_guard lock(mutex_);
    for (const auto& pairing : pairings_)
        if (PairingNamesBoard(pairing.board, boardName)) return pairing;
    return std::nullopt;
}

}  // namespace rumoserver
