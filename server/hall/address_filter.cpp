/*
 * Turns network texts into address bytes plus a prefix length, and matches an address against them
 * bit by bit from the most significant bit. An IPv4 address mapped into IPv6 is reduced to its
 * four IPv4 bytes, on both sides, so it matches IPv4 networks.
 */
#include "server/hall/address_filter.h"

#include <charconv>

namespace rumoserver {

namespace {

// 4 bytes for IPv4 and for IPv4-mapped IPv6, and 16 for any other IPv6 address.
std::vector<unsigned char> BytesOf(const boost::asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        const auto v4 = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_bytes();
        return {v4.begin(), v4.end()};
    }
    if (address.is_v4()) {
        const auto v4 = address.to_v4().to_bytes();
        return {v4.begin(), v4.end()};
    }
    const auto v6 = address.to_v6().to_bytes();
    return {v6.begin(), v6.end()};
}

}  // namespace

bool AddressFilter::Add(const std::string& text, std::string& error) {
    const auto slash = text.find('/');
    boost::system::error_code failed;
    // Without a slash, npos makes substr take the whole text.
    const auto address = boost::asio::ip::make_address(text.substr(0, slash), failed);
    if (failed) {
        error = "'" + text + "' is no address";
        return false;
    }
    Network network{BytesOf(address), 0};
    // A plain address is a one-address network: 32 bits for IPv4 and 128 for IPv6.
    const unsigned most = static_cast<unsigned>(network.bytes.size() * 8);
    network.bits = most;
    if (slash != std::string::npos) {
        const char* begin = text.data() + slash + 1;
        const char* end = text.data() + text.size();
        const auto [stop, problem] = std::from_chars(begin, end, network.bits);
        if (problem != std::errc() || stop != end || begin == end || network.bits > most) {
            error = "'" + text + "' has no prefix length from 0 to " + std::to_string(most);
            return false;
        }
    }
    networks_.push_back(std::move(network));
    return true;
}

bool AddressFilter::Allows(const boost::asio::ip::address& address) const {
    if (networks_.empty()) return true;
    const auto bytes = BytesOf(address);
    for (const Network& network : networks_) {
        // An IPv4 address never matches an IPv6 network, nor the reverse.
        if (network.bytes.size() != bytes.size()) continue;
        unsigned bit = 0;
        // For /20, bytes 0 and 1 are compared whole and then the top four bits of byte 2. /0
        // compares nothing and so matches every address of its family.
        for (; bit < network.bits; ++bit) {
            const unsigned char mask = static_cast<unsigned char>(0x80u >> (bit % 8));
            if ((network.bytes[bit / 8] & mask) != (bytes[bit / 8] & mask)) break;
        }
        if (bit == network.bits) return true;
    }
    return false;
}

}  // namespace rumoserver
