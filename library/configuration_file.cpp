/*
 * Reads "key = value" lines from a settings stream and writes each recognised value through a
 * pointer held in a table of entries, then prints the whole table. The file-name overload opens
 * the stream and passes it to the stream overload, and read_reconstructor_configuration builds the
 * table over the process-wide reconstructor settings before calling the file overload. The stream
 * overload first trims all lines, then converts each value with assign for every entry whose key
 * matches, and calls print_settings last so the printout shows the values after parsing. A value
 * that fails to convert is reported on err and leaves its entry unchanged.
 */
#include "library/configuration_file.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "library/reconstructor_config.h"

namespace dam {

namespace {

// Keys are left-aligned in this width. The longest key in read_reconstructor_configuration,
// LOWEST_PIECE_COUNT_THRESHOLD, has 28 characters, so at least one space comes before its value.
constexpr int key_column_width = 29;

// Throws with the conversion's own message when the text is no value of the entry's kind.
void assign(const config_entry& entry, const std::string& text) {
    // The visit picks the lambda body by the pointer type the entry holds, so each of double,
    // unsigned and bool gets its own conversion.
    std::visit(
        [&](auto* target) {
            using value_type = std::remove_pointer_t<decltype(target)>;
            // Only unsigned counts get the sign and minimum checks; double and bool targets go
            // straight through lexical_cast.
            if constexpr (std::is_same_v<value_type, unsigned>) {
                // lexical_cast wraps "-1" round to a huge count; a negative count is a typo.
                if (!text.empty() && text.front() == '-' &&
                    boost::lexical_cast<unsigned long long>(text.substr(1)) != 0)
                    throw std::invalid_argument(std::string(entry.key) + " takes no negative value");
                // "-0" passes the check above, since "0" casts to zero, and then converts to 0. A
                // text such as "-abc" already throws inside the check.
                unsigned value = boost::lexical_cast<unsigned>(text);
                // The minimum defaults to 0, so this only rejects anything for entries that set
                // one. For example, EVENT_CHUNK_SIZE = 0 throws "EVENT_CHUNK_SIZE must be at least
                // 1".
                if (value < entry.minimum)
                    throw std::invalid_argument(std::string(entry.key) + " must be at least " +
                                                std::to_string(entry.minimum));
                *target = value;
            } else {
                *target = boost::lexical_cast<value_type>(text);
            }
        },
        entry.value);
}

void print_settings(std::span<const config_entry> entries, std::ostream& out) {
    out << "move reconstructor configuration\n";
    for (const config_entry& entry : entries) {
        // setw pads only the key, and std::right puts the alignment back before the value is
        // written.
        out << std::left << std::setw(key_column_width) << entry.key << std::right;
        std::visit([&](auto* value) { out << *value; }, entry.value);
        out << '\n';
    }
    out.flush();
}

}  // namespace

void read_configuration(std::istream& in, const std::string& file_name, std::span<const config_entry> entries,
                        std::ostream& out, std::ostream& err) {
    std::vector<std::string> lines;
    // All lines are collected before parsing so the empty-file warning comes first. A stream that
    // never opened also yields no lines and ends up in that warning.
    for (std::string line; std::getline(in, line);) {
        boost::algorithm::trim(line);
        if (!line.empty()) lines.push_back(std::move(line));
    }
    if (lines.empty())
        out << "Warning: could not read move reconstructor configuration from file " << file_name << '\n';

    for (const std::string& line : lines) {
        std::vector<std::string> parts;
        // The line is split at every '=': "A = 1 = 2" gives three parts and a line without '='
        // gives one, and both are skipped.
        boost::algorithm::split(parts, line, boost::algorithm::is_any_of("="));
        if (parts.size() != 2) continue;
        // Trimming both parts lets "MAX_EVENTS = 5" match the key "MAX_EVENTS" exactly. Keys are
        // compared case-sensitively, and unknown keys are ignored without a message.
        for (std::string& part : parts) boost::algorithm::trim(part);
        // Every entry with this key is assigned. When the file repeats a key, the later line wins.
        for (const config_entry& entry : entries) {
            if (entry.key != parts[0]) continue;
            try {
                assign(entry, parts[1]);
            } catch (const std::exception& error) {
                // One bad value does not stop the reading; the remaining lines are still applied.
                err << "Error: " << error.what() << std::endl;
            }
        }
    }
    print_settings(entries, out);
}

void read_configuration(const std::string& file_name, std::span<const config_entry> entries, std::ostream& out,
                        std::ostream& err) {
    // The open is not checked here; a missing file reads as empty and gets the warning.
    std::ifstream in(file_name);
    read_configuration(in, file_name, entries, out, err);
}

void read_reconstructor_configuration(const std::string& file_name, std::ostream& out, std::ostream& err) {
    reconstructor_config& config = configuration();
    // The table lives only for this call, and its pointers refer into the settings object that
    // configuration() returns.
    const config_entry entries[] = {
        {"STABLE_TIME", &config.stable_time},
        {"MAX_EVENTS", &config.max_events},
        {"MAX_WAIT_TIME", &config.max_wait_time},
        {"MAX_FIRST_DELAY_TIME", &config.max_first_delay_time},
        {"MAX_LAST_DELAY_TIME", &config.max_last_delay_time},
        {"MAX_MOVE_LENGTH", &config.max_move_length},
        // A search is made at every multiple of it, so it must be at least 1.
        {"EVENT_CHUNK_SIZE", &config.event_chunk_size, 1},
        {"LOWEST_PIECE_COUNT_THRESHOLD", &config.lowest_piece_count_threshold},
        {"RESET_IN_BEGIN_POSITION", &config.reset_in_begin_position},
        {"REPAIR_SETUP_DEPTH", &config.repair_setup_depth},
    };
    read_configuration(file_name, entries, out, err);
}

}  // namespace dam
