#pragma once
// Turns the changes of one audience's view of the hall into events: looks at
// the view a few times a second on the event loop and, when it changed, frames
// what changed of each board (its name and version, and the fields that differ)
// once for every stream of all boards and once for the streams of that board,
// and keeps all boards whole as one JSON text for new streams, streams that
// fell behind, and "/api/boards".

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "server/view/board_changes.h"
#include "server/web/event_channel.h"

namespace rumoserver {

class BoardSource;
class EventLoop;

class HallFeed {
public:
    HallFeed(const BoardSource& source, EventLoop& loop);
    HallFeed(const HallFeed&) = delete;
    HallFeed& operator=(const HallFeed&) = delete;

    void Start();
    const BoardSource& Source() const { return source_; }
    const std::shared_ptr<EventChannel>& Events() const { return events_; }
    // The events of one board: its changes, and it whole for a new stream. Null for a board the
    // feed has not seen.
    std::shared_ptr<EventChannel> BoardEvents(const std::string& name);
    // Before a new stream: publishes the first state if the feed has not looked yet. A stream
    // starts from the last state published, at most one look old; a publish for each new stream
    // would send every open stream an event whenever a crowd arrives.
    void CatchUp();
    // Every board as the JSON array of "/api/boards", as last published.
    std::shared_ptr<const std::string> BoardsJson();

private:
    struct Snapshot {
        std::uint64_t version = 0;
        std::shared_ptr<const std::string> json;
    };
    void Look();
    void PublishChanges();

    const BoardSource& source_;
    boost::asio::steady_timer timer_;
    const std::shared_ptr<EventChannel> events_ = std::make_shared<EventChannel>();
    std::mutex mutex_;
    Snapshot last_;
    std::mutex publishMutex_;                                           // the fields below
    BoardChanges changes_;                                              // every board as the streams last had it
    std::map<std::string, std::shared_ptr<EventChannel>> boardEvents_;  // of boards a page follows
    std::uint64_t published_ = 0;
    bool publishedAny_ = false;
    std::chrono::steady_clock::time_point lastEvent_;  // of the last keep-alive
};

}  // namespace rumoserver
