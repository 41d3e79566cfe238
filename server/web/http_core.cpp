/*
 * Counts open connections per client address and in all under mutex_, and counts streams through
 * AddressCounts. A Connection from OpenConnection hands its count back when its last owner drops
 * it.
 */
#include "server/web/http_core.h"

namespace rumoserver {

bool HttpCore::OpenStream(const std::string& address) { return streams_.Open(address); }

void HttpCore::CloseStream(const std::string& address) { streams_.Close(address); }

std::size_t HttpCore::OpenStreams() const { return streams_.Open(); }

std::shared_ptr<HttpCore::Connection> HttpCore::OpenConnection(const std::string& address) {
    std::lock_guard lock(mutex_);
    // The trusted proxy skips the per-address cap but still counts toward the total.
    const bool proxy = !limits_.trustedProxy.empty() && address == limits_.trustedProxy;
    const auto found = connectionsOf_.find(address);
    const std::size_t ofAddress = found == connectionsOf_.end() ? 0 : found->second;
    // A limit is reached at equality: with 100 per address, the 101st open connection of that
    // address is refused.
    if (connections_ >= limits_.connections || (!proxy && ofAddress >= limits_.connectionsPerAddress)) return nullptr;
    ++connectionsOf_[address];
    ++connections_;
    return std::make_shared<Connection>(*this, address);
}

void HttpCore::CloseConnection(const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto found = connectionsOf_.find(address);
    if (found == connectionsOf_.end()) return;
    if (--found->second == 0) connectionsOf_.erase(found);
    --connections_;
}

std::size_t HttpCore::OpenConnections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

}  // namespace rumoserver
