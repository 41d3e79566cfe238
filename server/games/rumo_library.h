#pragma once
// librumo loaded at run time: the server names the library file to use.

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

    void Reset(const std::string& id, const std::string& position, double time, const std::string& whiteClock,
               const std::string& blackClock);
    void Update(const std::string& id, const std::string& codes, double time, const std::string& whiteClock,
                const std::string& blackClock);
    // The game's PDN as of `time`; `complete` tells whether every change is explained.
    std::string Reconstruct(const std::string& id, double time, bool& complete);

private:
    struct Functions;
    Functions* functions_ = nullptr;
    void* map_ = nullptr;
};

}  // namespace rumoserver
