/*
 * Keeps a numbered window of framed changes and the latest full state under one mutex. Publish
 * appends a change and wakes every stream that was left waiting. Next gives each stream its next
 * change, or the state when the stream is new or has fallen behind the window.
 */
#include "server/web/event_channel.h"

namespace rumoserver {

void EventChannel::Publish(EventBytes change, EventBytes state) {
    std::vector<std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        ++last_;
        changes_.push_back(std::move(change));
        while (changes_.size() > kept_) changes_.pop_front();
        if (state) state_ = std::move(state);
        wake.swap(waiting_);
    }
    // The wakes run after the lock is released, so a wake that calls Next at once does not block
    // on mutex_.
    for (auto& w : wake) w();
}

EventBytes EventChannel::Next(std::uint64_t& cursor, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    const std::uint64_t oldest = last_ - changes_.size() + 1;  // number of changes_.front()
    // With kept 32 and last_ 100, oldest is 69. A cursor of 68 gets change 69 (index 0). A cursor
    // of 67 or 0 gets the state, and the cursor jumps to 100. With no state published yet, a new
    // stream waits.
    if (cursor == 0 || cursor + 1 < oldest) {
        if (state_) {
            cursor = last_;
            return state_;
        }
    } else if (cursor < last_) {
        return changes_[static_cast<std::size_t>(++cursor - oldest)];
    }
    waiting_.push_back(std::move(wake));
    return nullptr;
}

std::string EventChannel::Frame(const std::string& text, std::uint64_t id, const std::string& comment) {
    std::string frame;
    frame.reserve(text.size() + 64);
    std::size_t start = 0;
    for (;;) {
        const auto lf = text.find('\n', start);
        frame += "data: ";
        frame.append(text, start, lf == std::string::npos ? std::string::npos : lf - start);
        frame += '\n';
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    if (id != 0) frame += "id: " + std::to_string(id) + "\n";
    if (!comment.empty()) frame += ": " + comment + "\n";
    frame += '\n';
    return frame;
}

std::size_t EventChannel::KeptBytes() const {
    std::lock_guard lock(mutex_);
    std::size_t bytes = state_ ? state_->size() : 0;
    for (const auto& change : changes_) bytes += change->size();
    return bytes;
}

}  // namespace rumoserver
