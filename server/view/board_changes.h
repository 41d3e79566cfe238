#pragma once
// What changed of each board since an audience's streams last had it, as the
// fields that differ. The pages run the clocks themselves: a clock that only
// ran on as they compute is no change; its state goes out again when it
// starts, stops, or drifts by more than a second from what they compute.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace rumoserver {

struct BoardView;

// "1:05.09" (hours:minutes.seconds) or "5.09" in milliseconds; none for "n/a", "".
std::optional<std::int64_t> ClockMilliseconds(const std::string& text);

class BoardChanges {
public:
    struct Change {
        std::string name;
        nlohmann::json fields;  // name, version and what differs
    };
    // The changes of the boards whose version is past `since` and of those never taken;
    // `nowMs` is the wall time in milliseconds when the clocks read so.
    std::vector<Change> Take(const std::vector<BoardView>& boards, std::uint64_t since, std::int64_t nowMs);
    // A board as last taken (its clocks as sent, "clockAt" telling when they read so); null
    // when never taken.
    const nlohmann::json* Sent(const std::string& name) const;
    // Forgets what was taken: the next Take gives every board whole.
    void Forget() { sent_.clear(); }

private:
    std::map<std::string, nlohmann::json> sent_;  // every board as the streams last had it
};

// `board`'s JSON with its clocks and version as `sent` has them.
void UseSentClocks(nlohmann::json& board, const nlohmann::json* sent);

}  // namespace rumoserver
