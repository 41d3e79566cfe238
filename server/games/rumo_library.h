#pragma once
// librumo loaded at run time: the server names the library file to use.

#include <fstream>
#include <map>
#include <string>

namespace rumoserver {

class RumoLibrary {
public:
    RumoLibrary() = default;
    ~RumoLibrary();
    RumoLibrary(const RumoLibrary&) = delete;
    RumoLibrary& operator=(const RumoLibrary&) = delete;

    // Loads the library and creates its game map; false with the reason.
    bool Load(const std::string& path, std::string& error);

    // Every call from now on also goes to DIR/<game id>.trace as a call trace (created when missing),
    // so that a game can be replayed exactly (rumo-replay --trace); false with the reason.
    bool TraceTo(const std::string& dir, std::string& error);

    // `position`: 50 letters, and "B" after them when black moves first.
    void Reset(const std::string& id, const std::string& position, double time, const std::string& whiteClock,
               const std::string& blackClock);
    void Update(const std::string& id, const std::string& codes, double time, const std::string& whiteClock,
                const std::string& blackClock);
    // The game's PDN as of `time`; `complete` tells whether every change is explained.
    std::string Reconstruct(const std::string& id, double time, bool& complete);

private:
    struct Functions;
    // The game's trace, opened anew at its first reset of this run; null without --trace-dir.
    std::ofstream* Trace(const std::string& id, bool reset);

    Functions* functions_ = nullptr;
    void* map_ = nullptr;
    std::string traceDir_;
    std::map<std::string, std::ofstream> traces_;
};

}  // namespace rumoserver
