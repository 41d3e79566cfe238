/*
 * Tests the address filter: with nothing added it admits any address, Add takes a network in
 * prefix form or a single host and refuses malformed text with an error message, and Allows
 * matches IPv4-mapped IPv6 addresses against IPv4 networks.
 */
#include "server/hall/address_filter.h"

#include <gtest/gtest.h>

namespace {

using boost::asio::ip::make_address;

TEST(AddressFilter, LetsInTheNamedNetworksOnly) {
    rumoserver::AddressFilter filter;
    std::string error;
    EXPECT_TRUE(filter.Allows(make_address("203.0.113.9")));  // no list: everyone
    for (const char* network : {"192.168.1.0/24", "10.0.0.7", "fd00::/8"}) ASSERT_TRUE(filter.Add(network, error));
    struct Case {
        const char* address;
        bool in;
    };
    for (const Case& c :
         {Case{"192.168.1.0", true}, Case{"192.168.1.255", true}, Case{"192.168.2.1", false}, Case{"10.0.0.7", true},
          Case{"10.0.0.6", false}, Case{"::ffff:192.168.1.40", true}, Case{"::ffff:10.0.0.8", false},
          Case{"fd12::1", true}, Case{"fe80::1", false}, Case{"127.0.0.1", false}})
        EXPECT_EQ(filter.Allows(make_address(c.address)), c.in) << c.address;
}

TEST(AddressFilter, RefusesWhatNamesNoNetwork) {
    rumoserver::AddressFilter filter;
    for (const char* text :
         {"", "hall-pc", "192.168.1.0/33", "192.168.1.0/", "192.168.1.0/x", "10.0.0.1/8/8", "::1/129", "300.1.1.1"}) {
        std::string error;
        EXPECT_FALSE(filter.Add(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    EXPECT_TRUE(filter.Empty());
    std::string error;
    EXPECT_TRUE(filter.Add("0.0.0.0/0", error));
    EXPECT_TRUE(filter.Allows(make_address("198.51.100.1")));
    EXPECT_FALSE(filter.Allows(make_address("2001:db8::1")));
}

}  // namespace
