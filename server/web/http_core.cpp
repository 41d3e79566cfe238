#include "server/web/http_core.h"

namespace rumoserver {

bool HttpCore::OpenStream(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto& ofAddress = streamsOf_[address];
    if (streams_ >= limits_.streams || ofAddress >= limits_.streamsPerAddress) {
        if (ofAddress == 0) streamsOf_.erase(address);
        return false;
    }
    ++ofAddress;
    ++streams_;
    return true;
}

void HttpCore::CloseStream(const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto found = streamsOf_.find(address);
    if (found == streamsOf_.end()) return;
    if (--found->second == 0) streamsOf_.erase(found);
    --streams_;
}

std::size_t HttpCore::OpenStreams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

}  // namespace rumoserver
