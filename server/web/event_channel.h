#pragma once
// One source of Server-Sent Events shared by every stream that follows it.
// Each change is framed once; every stream is sent the very same bytes. The
// channel keeps the last few changes and the current state: a stream that has
// fallen further behind than those few is sent the state instead of what it
// missed, so a slow reader costs one shared buffer and never holds up the others.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rumoserver {

using EventBytes = std::shared_ptr<const std::string>;

class EventChannel {
public:
    explicit EventChannel(std::size_t kept = 32) : kept_(kept) {}

    // A change, and the state after it as a new stream's first event. A null
    // state keeps the last one: for what leaves the state as it was (a
    // keep-alive comment), which a stream sent the state then skips.
    void Publish(EventBytes change, EventBytes state);

    // What a stream sends next. `cursor` is 0 for a new stream, and is moved on.
    // Null when the stream is up to date: `wake` is then called (once, on any
    // thread) at the next change.
    EventBytes Next(std::uint64_t& cursor, std::function<void()> wake);

    // "data: TEXT\n\n" with TEXT on data lines; `id` names the change, `comment` (one line) is
    // ignored by browsers.
    static std::string Frame(const std::string& text, std::uint64_t id = 0, const std::string& comment = "");

    std::size_t KeptBytes() const;  // of the kept changes and the state

private:
    const std::size_t kept_;
    mutable std::mutex mutex_;
    std::uint64_t last_ = 0;          // number of the newest change
    std::deque<EventBytes> changes_;  // the newest `kept_`, the last one numbered last_
    EventBytes state_;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace rumoserver
