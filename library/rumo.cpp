// The exported functions of librumo. Each one catches everything: nothing may unwind into a C
// caller. Everything else in the library stays hidden (see librumo.map).
#include "library/rumo.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <map>
#include <new>
#include <span>
#include <stdexcept>
#include <string>

#include "componentclasses/encryption.h"
#include "library/configuration_file.h"
#include "library/fen.h"
#include "library/logfile.h"
#include "library/rumo_game.h"

// Gives each marked function default visibility, so it stays visible while the rest of the library
// is hidden.
#define RUMO_EXPORT __attribute__((visibility("default")))

namespace {

using game_map = std::map<std::string, dam::rumo_game>;

// Printed in the banner when the log opens.
const char* const version_text = "0.5";
// Read at every reset, so a changed file takes effect at the next game.
const char* const configuration_file_name = "ebs.config";

// Opens the log, named from the current time, on the first call. The banner goes to standard error
// only once, because the lambda runs just for the static's initialization.
dam::logfile& library_log() {
    static dam::logfile log = [] {
        dam::logfile opened(dam::logfile::name_at(std::time(nullptr)));
        std::cerr << "rumo.dll version: " << version_text << '\n' << "rumo.dll logfile: " << opened.name() << std::endl;
        return opened;
    }();
    return log;
}

// Opens the log as soon as the library is loaded.
[[maybe_unused]] const bool log_opened_at_load = (library_log(), true);

// Reports a refused call or a failure that must not cross the C boundary.
void report_error(const char* function, const char* what) {
    // Writes one line per refusal or failure, in the form "Error: function: message".
    std::cerr << "Error: " << function << ": " << what << std::endl;
}

// Runs body and returns its result. Any exception is reported under the function's name and turned
// into the failure value, so this noexcept wrapper never lets one reach a C caller. Result comes
// from failure, so body must return something convertible to it.
template <typename Result, typename Body>
Result guarded(const char* function, Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        report_error(function, error.what());
    } catch (...) {
        report_error(function, "unknown exception");
    }
    return failure;
}

// True when no text is null; an empty list also gives true.
bool all_given(std::initializer_list<const char*> texts) {
    for (const char* text : texts)
        if (text == nullptr) return false;
    return true;
}

// Returns the board's game, creating a default-constructed one the first time an id is seen
// (through std::map::operator[]). The reset and update calls check their texts before this, so a
// refused call adds no game.
dam::rumo_game* find_game(const char* function, void* map, const char* board_id) {
    if (map == nullptr) {
        report_error(function, "null game map");
        return nullptr;
    }
    if (board_id == nullptr) {
        report_error(function, "null board id");
        return nullptr;
    }
    return &(*static_cast<game_map*>(map))[board_id];
}

}  // namespace

extern "C" {

RUMO_EXPORT void* create_rumo_game_map(void) {
    return guarded("create_rumo_game_map", static_cast<void*>(nullptr), [] {
        void* map = new game_map;
        std::cerr << "create_rumo_game_map " << map << std::endl;
        return map;
    });
}

RUMO_EXPORT void destroy_rumo_game_map(void* map) {
    // The int result exists only to satisfy guarded; the caller gets nothing back.
    guarded("destroy_rumo_game_map", 0, [&] {
        std::cerr << "destroy_rumo_game_map " << map << std::endl;
        delete static_cast<game_map*>(map);
        return 0;
    });
}

RUMO_EXPORT void reset_game(void* map, const char* board_id, const char* position, double time, const char* white_clock,
                            const char* black_clock, const char* text1, const char* text2, const char* text3,
                            bool reversed) {
    guarded("reset_game", 0, [&] {
        if (!all_given({position, white_clock, black_clock, text1, text2, text3})) {
            report_error("reset_game", "null text");
            return 0;
        }
        dam::rumo_game* game = find_game("reset_game", map, board_id);
        if (game == nullptr) return 0;
        // Read before the log line and the reset, so the new settings govern the game that starts
        // here.
        dam::read_reconstructor_configuration(configuration_file_name, std::cout, std::cerr);
        // Board id and time come first, the same prefix the update and reconstruct lines use, so
        // one board's lines can be followed through the log.
        library_log().stream() << board_id << ' ' << time << " reset  " << position << ' ' << white_clock << ' '
                               << black_clock << ' ' << text1 << ' ' << text2 << ' ' << text3 << std::endl;
        game->reset(position, white_clock, black_clock, time, text1, text2, text3, reversed);
        return 0;
    });
}

RUMO_EXPORT void reset_game_fen(void* map, const char* board_id, const char* fen, double time, const char* white_clock,
                                const char* black_clock, const char* text1, const char* text2, const char* text3,
                                bool reversed) {
    guarded("reset_game_fen", 0, [&] {
        if (!all_given({fen, white_clock, black_clock, text1, text2, text3})) {
            report_error("reset_game_fen", "null text");
            return 0;
        }
        dam::rumo_game* game = find_game("reset_game_fen", map, board_id);
        if (game == nullptr) return 0;
        // Read first: a FEN that cannot be read leaves the game as it was.
        const dam::Position start = dam::read_fen(fen);
        dam::read_reconstructor_configuration(configuration_file_name, std::cout, std::cerr);
        library_log().stream() << board_id << ' ' << time << " reset  " << fen << ' ' << white_clock << ' '
                               << black_clock << ' ' << text1 << ' ' << text2 << ' ' << text3 << std::endl;
        game->reset(start, white_clock, black_clock, time, reversed);
        return 0;
    });
}

RUMO_EXPORT void update_game_events(void* map, const char* board_id, const char* event_codes, double time,
                                    const char* first_clock, const char* second_clock) {
    guarded("update_game_events", 0, [&] {
        if (!all_given({event_codes, first_clock, second_clock})) {
            report_error("update_game_events", "null text");
            return 0;
        }
        dam::rumo_game* game = find_game("update_game_events", map, board_id);
        if (game == nullptr) return 0;
        library_log().stream() << board_id << ' ' << time << " update " << event_codes << ' ' << first_clock << ' '
                               << second_clock << std::endl;
        // A text that does not continue the previous one throws runtime_error, which is caught
        // here and printed without the "Error: " prefix. Any other exception, such as
        // invalid_argument for a bad square code, passes on to guarded.
        try {
            game->update_events(event_codes, time, first_clock, second_clock);
        } catch (const std::runtime_error& error) {
            std::cerr << error.what() << std::endl;
        }
        return 0;
    });
}

RUMO_EXPORT int reconstruct_game(void* map, const char* board_id, double time, int buffer_size, char* buffer,
                                 int* complete) {
    // Zeroed before anything else, so every refusal and failure leaves *complete at 0; only a
    // copied text can set it to 1.
    if (complete != nullptr) *complete = 0;
    return guarded("reconstruct_game", -1, [&] {
        dam::rumo_game* game = find_game("reconstruct_game", map, board_id);
        if (game == nullptr) return -1;
        library_log().stream() << board_id << ' ' << time << " reconstruct" << std::endl;
        game->reconstruct(time);
        // Each withdrawn line is logged as a takeback and then the list is cleared, so the next
        // call logs only new ones.
        for (const std::vector<dam::Move>& moves : game->withdrawn) {
            std::ostream& out = library_log().stream();
            out << board_id << ' ' << time << " takeback";
            for (const dam::Move& move : moves) out << ' ' << move.notation();
            out << std::endl;
        }
        game->withdrawn.clear();
        const std::string pdn = game->pdn_string();
        const int length = static_cast<int>(pdn.size());
        // The comparison is strict. A 120-character text with buffer_size 120 is not copied, but
        // 120 is still returned so the caller can retry with a larger buffer. A negative size
        // never passes.
        if (buffer != nullptr && length < buffer_size) {
            std::memcpy(buffer, pdn.data(), pdn.size());
            if (complete != nullptr) *complete = game->unmatched.empty() ? 1 : 0;
        }
        return length;
    });
}

RUMO_EXPORT int set_white(char* buffer, int length) {
    // Checked before guarded, so a refusal returns -1 without touching the buffer.
    if (length < 0 || (buffer == nullptr && length > 0)) {
        report_error("set_white", "no buffer of that length");
        return -1;
    }
    // An empty text returns 0 at once, with the buffer untouched and the cipher never called.
    if (length == 0) return 0;
    return guarded("set_white", -1, [&] {
        const std::string enciphered = encryption::EncipherText(
            encryption::kCycles, std::string_view(buffer, static_cast<std::size_t>(length)), encryption::BuiltInKey());
        // The enciphered text can be longer than length once padded. It is written back into the
        // same buffer, and its size is the result.
        std::memcpy(buffer, enciphered.data(), enciphered.size());
        return static_cast<int>(enciphered.size());
    });
}

RUMO_EXPORT int set_black(char* buffer, int length) {
    if (length < 0 || (buffer == nullptr && length > 0)) {
        report_error("set_black", "no buffer of that length");
        return -1;
    }
    // Only whole blocks are deciphered. With 8-byte blocks, length 20 deciphers 16 bytes and
    // leaves the last 4 as they were, yet 20 is returned.
    const std::size_t blocks = static_cast<std::size_t>(length) / encryption::kBlockSize;
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < blocks; ++i)
        encryption::DecipherBlock(
            encryption::kCycles,
            std::span<std::uint8_t, encryption::kBlockSize>(bytes + i * encryption::kBlockSize, encryption::kBlockSize),
            encryption::BuiltInKey());
    return length;
}

}  // extern "C"

// Exported with C++ linkage so C++ callers write to the library's own log; the first call opens it
// if loading has not already done so.
RUMO_EXPORT std::ostream& log() { return library_log().stream(); }
