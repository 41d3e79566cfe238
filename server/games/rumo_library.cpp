/*
 * Loads librumo at run time, binds its game functions by name, and passes game resets, updates and
 * reconstructions on to the one game map it creates. Load must succeed before Reset, Update or
 * Reconstruct are called, because those go through functions_ and map_ without checking them. When
 * a trace folder is set, each call is also written to that game's trace file. A game's file is
 * opened only by its reset in this run: later updates and reconstructions append to it, and games
 * not reset in this run are not traced.
 */
#include "server/games/rumo_library.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "library/fen.h"
#include "library/rumo.h"
#include "platform/dynamic_library.h"
#include "server/games/board_codes.h"
#include "tools/common/call_trace.h"

namespace rumoserver {

// The exported functions of librumo, found by name; their types come from its header.
struct RumoLibrary::Functions {
    // Declared before the function pointers, so it is destroyed after them; the pointers below
    // come from this library.
    platform::DynamicLibrary library;
    decltype(&::create_rumo_game_map) create_rumo_game_map = nullptr;
    decltype(&::destroy_rumo_game_map) destroy_rumo_game_map = nullptr;
    decltype(&::reset_game) reset_game = nullptr;
    decltype(&::update_game_events) update_game_events = nullptr;
    decltype(&::reconstruct_game) reconstruct_game = nullptr;
    // Libraries before it begin every game with white to move.
    decltype(&::reset_game_fen) reset_game_fen = nullptr;

    // Casts the address that `name` has in the library to the pointer type F. False when the
    // library has no such symbol, which leaves the pointer null.
    template <typename F>
    bool Find(F& function, const char* name) {
        function = reinterpret_cast<F>(library.Find(name));
        return function != nullptr;
    }
};

// A failed or missing Load leaves functions_ null, so there is nothing to free. Otherwise the map
// goes back to the library that created it before the Functions, and with them the library, are
// deleted.
RumoLibrary::~RumoLibrary() {
    if (!functions_) return;
    if (map_) functions_->destroy_rumo_game_map(map_);
    delete functions_;
}

bool RumoLibrary::Load(const std::string& path, std::string& error) {
    // Built in a unique_ptr so that each early return frees it and leaves functions_ null; the
    // object stays usable only after a full success.
    auto functions = std::make_unique<Functions>();
    std::string reason;
    if (!functions->library.Open(path, reason)) {
        error = "cannot load " + path + ": " + reason;
        return false;
    }
    if (!functions->Find(functions->create_rumo_game_map, "create_rumo_game_map") ||
        !functions->Find(functions->destroy_rumo_game_map, "destroy_rumo_game_map") ||
        !functions->Find(functions->reset_game, "reset_game") ||
        !functions->Find(functions->update_game_events, "update_game_events") ||
        !functions->Find(functions->reconstruct_game, "reconstruct_game")) {
        error = path + " lacks the game functions";
        return false;
    }
    // Optional: when it is missing the pointer stays null and Reset falls back to reset_game for
    // black-first positions.
    functions->Find(functions->reset_game_fen, "reset_game_fen");
    // Ownership passes to the object here; the destructor deletes it.
    functions_ = functions.release();
    map_ = functions_->create_rumo_game_map();
    return true;
}

bool RumoLibrary::TraceTo(const std::string& dir, std::string& error) {
    std::error_code failed;
    // Creates the parent folders too; a folder that already exists is no error.
    std::filesystem::create_directories(dir, failed);
    if (failed) {
        error = "cannot create the trace folder " + dir + ": " + failed.message();
        return false;
    }
    // Set only on success, and tracing is on exactly when traceDir_ is not empty.
    traceDir_ = dir;
    return true;
}

std::ofstream* RumoLibrary::Trace(const std::string& id, bool reset) {
    if (traceDir_.empty()) return nullptr;
    auto found = traces_.find(id);
    if (found == traces_.end()) {
        if (!reset) return nullptr;  // a game of before this run: its trace came with its reset
        // The id passes through SafeFileName to make the file name. trunc starts the file empty,
        // so a trace from an earlier run is replaced at the game's first reset in this run.
        found = traces_
                    .emplace(id, std::ofstream(std::filesystem::path(traceDir_) / (SafeFileName(id) + ".trace"),
                                               std::ios::binary | std::ios::trunc))
                    .first;
    }
    // A file that failed to open stays in the map, so later calls for that game return null
    // instead of trying again.
    return found->second ? &found->second : nullptr;
}

void RumoLibrary::Reset(const std::string& id, const std::string& position, double time, const std::string& whiteClock,
                        const std::string& blackClock) {
    // "…50 letters…B" (51 characters) means black moves first. Exactly 50 letters, or any other
    // length, counts as white first.
    const bool blackFirst = position.size() == 51 && position.back() == 'B';
    // The trace record keeps only the 50 letters; a black-first reset replaces them with the FEN
    // that the library actually gets.
    rumo_tools::trace_call call{rumo_tools::trace_call::kind::reset,
                                id,
                                time,
                                position.substr(0, 50),
                                whiteClock,
                                blackClock,
                                "",
                                "",
                                "",
                                false};
    // Only a library that exports reset_game_fen learns that black begins. Otherwise reset_game
    // gets the 50 letters without the "B".
    if (blackFirst && functions_->reset_game_fen) {
        call.what = rumo_tools::trace_call::kind::reset_fen;
        call.position_or_codes = dam::write_fen(ToRules(position.substr(0, 50), false), "[", "]");
        functions_->reset_game_fen(map_, id.c_str(), call.position_or_codes.c_str(), time, whiteClock.c_str(),
                                   blackClock.c_str(), "", "", "", false);
    } else {
        functions_->reset_game(map_, id.c_str(), call.position_or_codes.c_str(), time, whiteClock.c_str(),
                               blackClock.c_str(), "", "", "", false);
    }
    // The trace is written after the library call and opened with reset set, so this is where a
    // game's trace file comes into being.
    if (std::ofstream* trace = Trace(id, true)) *trace << rumo_tools::trace_line(call) << std::flush;
}

void RumoLibrary::Update(const std::string& id, const std::string& codes, double time, const std::string& whiteClock,
                         const std::string& blackClock) {
    functions_->update_game_events(map_, id.c_str(), codes.c_str(), time, whiteClock.c_str(), blackClock.c_str());
    if (std::ofstream* trace = Trace(id, false))
        *trace << rumo_tools::trace_line({rumo_tools::trace_call::kind::update, id, time, codes, whiteClock, blackClock,
                                          "", "", "", false})
               << std::flush;
}

std::string RumoLibrary::Reconstruct(const std::string& id, double time, bool& complete) {
    // The request is traced before the library is asked, so a replay makes the same call even when
    // it fails.
    if (std::ofstream* trace = Trace(id, false))
        *trace << rumo_tools::trace_line(
                      {rumo_tools::trace_call::kind::reconstruct, id, time, "", "", "", "", "", "", false})
               << std::flush;
    // First try with 16 KiB. A length at or above the buffer size is read as the size the text
    // needs.
    std::vector<char> buffer(16 * 1024);
    int flag = 0;
    int length =
        functions_->reconstruct_game(map_, id.c_str(), time, static_cast<int>(buffer.size()), buffer.data(), &flag);
    if (length >= static_cast<int>(buffer.size())) {
        // One byte more than the reported length, for the terminator. For example, a reply of
        // 20000 grows the buffer to 20001 for a second and last call.
        buffer.resize(static_cast<std::size_t>(length) + 1);
        length =
            functions_->reconstruct_game(map_, id.c_str(), time, static_cast<int>(buffer.size()), buffer.data(), &flag);
    }
    // A negative length, or one still too long after the second call, gives an empty text marked
    // incomplete.
    if (length < 0 || length >= static_cast<int>(buffer.size())) {
        complete = false;
        return {};
    }
    complete = flag != 0;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace rumoserver
