#include "server/view/board_changes.h"

#include <cstdlib>

#include "server/games/hall_view.h"
#include "server/view/board_json.h"

namespace rumoserver {

namespace {

// How far a clock may stand from what the pages compute before its state goes out again.
constexpr std::int64_t kDriftMs = 1000;

// What a page shows of one side's clock `sent` at `nowMs`.
std::optional<std::int64_t> Computed(const nlohmann::json& sent, const char* clock, const char* running,
                                     std::int64_t nowMs) {
    auto left = ClockMilliseconds(sent.value(clock, ""));
    if (!left) return left;
    if (sent.value("clockState", "") == running) *left -= nowMs - sent.value("clockAt", nowMs);
    return std::max<std::int64_t>(0, *left);
}

// Whether the clocks of `board` say what the pages compute from `sent`.
bool ClocksAsComputed(const nlohmann::json& board, const nlohmann::json& sent, std::int64_t nowMs) {
    if (!sent.contains("clockAt") || board["clockState"] != sent["clockState"]) return false;
    for (const auto& [clock, running] : {std::pair{"clockWhite", "whiterunning"}, {"clockBlack", "blackrunning"}}) {
        const auto now = ClockMilliseconds(board[clock].get<std::string>());
        const auto computed = Computed(sent, clock, running, nowMs);
        if (now.has_value() != computed.has_value()) return false;
        if (!now && board[clock] != sent[clock]) return false;
        if (now && std::llabs(*now - *computed) > kDriftMs) return false;
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> ClockMilliseconds(const std::string& text) {
    std::int64_t seconds = 0;
    int parts = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        std::int64_t value = 0;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - at < 6)
            value = value * 10 + (text[end++] - '0');
        if (end == at || ++parts > 3) return std::nullopt;
        seconds = seconds * 60 + value;
        if (end == text.size()) break;
        if (text[end] != ':' && text[end] != '.') return std::nullopt;
        at = end + 1;
        if (at == text.size()) return std::nullopt;
    }
    if (parts == 0) return std::nullopt;
    return seconds * 1000;
}

std::vector<BoardChanges::Change> BoardChanges::Take(const std::vector<BoardView>& boards, std::uint64_t since,
                                                     std::int64_t nowMs) {
    std::vector<Change> changes;
    for (const BoardView& board : boards) {
        const auto found = sent_.find(board.name);
        if (found != sent_.end() && board.version <= since) continue;
        auto json = BoardJson(board, false);
        auto& sent = sent_[board.name];
        const bool clocksGo = !ClocksAsComputed(json, sent, nowMs);
        if (clocksGo) {
            json["clockAt"] = nowMs;
        } else {
            for (const char* clock : {"clockWhite", "clockBlack", "clockState", "clockAt"}) json[clock] = sent[clock];
        }
        nlohmann::json change = nlohmann::json::object();
        // Clocks that go, go whole: both sides, the state and when they read so.
        const auto always = [clocksGo](const std::string& key) {
            return key == "name" || key == "version" ||
                   (clocksGo &&
                    (key == "clockWhite" || key == "clockBlack" || key == "clockState" || key == "clockAt"));
        };
        for (const auto& [key, value] : json.items())
            if (always(key) || !sent.contains(key) || sent[key] != value) change[key] = value;
        // A change of nothing but the version: the clocks ran as the pages compute; the
        // board stays at the version the pages have.
        if (!clocksGo && change.size() <= 2 && sent.contains("version")) continue;
        sent = std::move(json);
        changes.push_back({board.name, std::move(change)});
    }
    return changes;
}

const nlohmann::json* BoardChanges::Sent(const std::string& name) const {
    const auto found = sent_.find(name);
    return found == sent_.end() ? nullptr : &found->second;
}

void UseSentClocks(nlohmann::json& board, const nlohmann::json* sent) {
    if (!sent || !sent->contains("clockAt")) return;
    for (const char* field : {"clockWhite", "clockBlack", "clockState", "clockAt", "version"})
        board[field] = (*sent)[field];
}

}  // namespace rumoserver
