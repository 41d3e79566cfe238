#pragma once
// The nginx configuration of a relay: nchan fans the hall's events out, nginx
// serves the files the hall puts, and only a request with the token may publish.

#include <string>

namespace rumo_relay {

struct RelaySettings {
    std::string listen;  // ADDR:PORT
    std::string token;
    std::string root, runDir;  // absolute
    std::string redis;         // "" for one node alone
    std::string tlsCertificate, tlsKey;
    std::string user, group;  // whom the workers run as when nginx starts as root
};

// The token as read from its file; "" with the reason when it is unfit for a header.
std::string TokenOf(const std::string& text, std::string& error);

// False with the reason when a setting cannot go into the configuration as it stands.
bool Check(const RelaySettings& settings, std::string& error);

std::string NginxConfiguration(const RelaySettings& settings);

}  // namespace rumo_relay
