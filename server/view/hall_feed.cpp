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

std::shared_ptr<EventChannel> HallFeed::BoardEvents(const std::string& name) {
    CatchUp();
    std::lock_guard publishing(publishMutex_);
    if (auto found = boardEvents_.find(name); found != boardEvents_.end()) return found->second;
    const nlohmann::json* sent = changes_.Sent(name);
    if (!sent) return nullptr;
    auto channel = std::make_shared<EventChannel>();
    auto state = std::make_shared<const std::string>(EventChannel::Frame(JsonText(*sent), published_));
    channel->Publish(state, state);
    return boardEvents_[name] = channel;
}

void HallFeed::PublishChanges() {
    std::lock_guard publishing(publishMutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!publishedAny_ || source_.Version() != published_) {
        std::uint64_t version = 0;
        const auto boards = source_.Boards(&version);
        const auto changes = changes_.Take(boards, publishedAny_ ? published_ : 0, MillisecondsSinceEpoch());
        nlohmann::json changed = nlohmann::json::array(), all = nlohmann::json::array();
        for (const BoardView& board : boards) all.push_back(*changes_.Sent(board.name));
        auto allText = std::make_shared<const std::string>(JsonText(all));
        {
            std::lock_guard lock(mutex_);
            if (!last_.json || version > last_.version) last_ = {version, allText};
        }
        // The comment line tells when the server sent the change (milliseconds since 1970).
        const std::string at = "at " + std::to_string(MillisecondsSinceEpoch());
        for (const auto& change : changes) {
            changed.push_back(change.fields);
            const auto channel = boardEvents_.find(change.name);
            if (channel == boardEvents_.end()) continue;
            channel->second->Publish(
                std::make_shared<const std::string>(EventChannel::Frame(JsonText(change.fields), version, at)),
                std::make_shared<const std::string>(
                    EventChannel::Frame(JsonText(*changes_.Sent(change.name)), version, at)));
        }
        // A look that found only clocks running as the pages compute them sends nothing.
        if (!publishedAny_ || !changed.empty()) {
            events_->Publish(std::make_shared<const std::string>(EventChannel::Frame(JsonText(changed), version, at)),
                             std::make_shared<const std::string>(EventChannel::Frame(*allText, version, at)));
        }
        published_ = version;
        publishedAny_ = true;
    }
    // Every stream hears from the server now and then, whatever its boards do.
    if (now - lastEvent_ > kKeepAlive) {
        const auto ping = std::make_shared<const std::string>(": ping\n\n");
        events_->Publish(ping, nullptr);
        for (const auto& [name, channel] : boardEvents_) channel->Publish(ping, nullptr);
        lastEvent_ = now;
    }
}

}  // namespace rumoserver
