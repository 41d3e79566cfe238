#include "server/view/hall_feed.h"

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "server/games/hall_view.h"
#include "server/view/board_json.h"
#include "server/web/event_loop.h"

namespace rumoserver {

namespace {

// Changes that come close together go out as one event: a crowd of streams then
// costs a few writes a second each, and a board's clocks go out once a second.
constexpr auto kLookEvery = std::chrono::milliseconds(250);
// Keeps idle streams open through proxies, and finds readers that went away.
constexpr auto kKeepAlive = std::chrono::seconds(15);

std::int64_t MillisecondsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

HallFeed::HallFeed(const BoardSource& source, EventLoop& loop) : source_(source), timer_(loop.Context()) {}

void HallFeed::Start() {
    boost::asio::post(timer_.get_executor(), [this] { Look(); });
}

std::shared_ptr<const std::string> HallFeed::BoardsJson() {
    {
        std::lock_guard lock(mutex_);
        if (last_.json) return last_.json;
    }
    CatchUp();
    std::lock_guard lock(mutex_);
    return last_.json;
}

void HallFeed::CatchUp() {
    {
        std::lock_guard publishing(publishMutex_);
        if (publishedAny_) return;
    }
    PublishChanges();
}

void HallFeed::Look() {
    PublishChanges();
    timer_.expires_after(kLookEvery);
    timer_.async_wait([this](boost::system::error_code error) {
        if (!error) Look();
    });
}

void HallFeed::PublishChanges() {
    std::lock_guard publishing(publishMutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!publishedAny_ || source_.Version() != published_) {
        std::uint64_t version = 0;
        const auto boards = source_.Boards(&version);
        nlohmann::json changed = nlohmann::json::array(), all = nlohmann::json::array();
        for (const BoardView& board : boards) {
            auto json = BoardJson(board, false);
            if (!publishedAny_ || board.version > published_) {
                // Only what changed of a board the streams have seen: mostly its clocks.
                auto& sent = sent_[board.name];
                nlohmann::json change = nlohmann::json::object();
                for (const auto& [key, value] : json.items())
                    if (key == "name" || key == "version" || !sent.contains(key) || sent[key] != value)
                        change[key] = value;
                sent = json;
                changed.push_back(std::move(change));
            }
            all.push_back(std::move(json));
        }
        auto allText = std::make_shared<const std::string>(all.dump());
        {
            std::lock_guard lock(mutex_);
            if (!last_.json || version > last_.version) last_ = {version, allText};
        }
        // The comment line tells when the server sent the change (milliseconds since 1970).
        const std::string at = "at " + std::to_string(MillisecondsSinceEpoch());
        events_->Publish(std::make_shared<const std::string>(EventChannel::Frame(changed.dump(), version, at)),
                         std::make_shared<const std::string>(EventChannel::Frame(*allText, version, at)));
        published_ = version;
        publishedAny_ = true;
        lastEvent_ = now;
    } else if (now - lastEvent_ > kKeepAlive) {
        events_->Publish(std::make_shared<const std::string>(": ping\n\n"), nullptr);
        lastEvent_ = now;
    }
}

}  // namespace rumoserver
