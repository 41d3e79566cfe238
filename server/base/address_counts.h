#pragma once
// Open connections (or streams) counted per client address and in all, against two limits.
// Safe from any thread.
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace rumoserver {

class AddressCounts {
public:
    AddressCounts(std::size_t perAddress, std::size_t total) : perAddress_(perAddress), total_(total) {}

    // Counts one more of that address; false, counting nothing, past a limit.
    bool Open(const std::string& address) {
        std::lock_guard lock(mutex_);
        auto& ofAddress = counts_[address];
        if (open_ >= total_ || ofAddress >= perAddress_) {
            if (ofAddress == 0) counts_.erase(address);
            return false;
        }
        ++ofAddress;
        ++open_;
        return true;
    }
    void Close(const std::string& address) {
        std::lock_guard lock(mutex_);
        const auto found = counts_.find(address);
        if (found == counts_.end()) return;
        if (--found->second == 0) counts_.erase(found);
        --open_;
    }
    std::size_t Open() const {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    const std::size_t perAddress_, total_;
    mutable std::mutex mutex_;
    std::map<std::string, std::size_t> counts_;
    std::size_t open_ = 0;
};

}  // namespace rumoserver
