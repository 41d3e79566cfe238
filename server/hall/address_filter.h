#pragma once
// Who may reach the hall port: a list of networks ("192.168.1.0/24", "10.0.0.7",
// "fd00::/8"); an empty list lets everyone in.
#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>
#include <vector>

namespace rumoserver {

class AddressFilter {
public:
    // False with `error` set when the text names no network.
    bool Add(const std::string& text, std::string& error);
    bool Empty() const { return networks_.empty(); }
    // An IPv4 address mapped into IPv6 counts as the IPv4 address.
    bool Allows(const boost::asio::ip::address& address) const;

private:
    struct Network {
        std::vector<unsigned char> bytes;
        unsigned bits = 0;
    };
    std::vector<Network> networks_;
};

}  // namespace rumoserver
