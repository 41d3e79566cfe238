/*
 * Finds a server and returns its answer line. A named server gives a host line at once without
 * touching the network. An empty or "auto" spec sends the lost message to the local host and waits
 * briefly, then switches on broadcast and sends up to twice, waiting for a datagram each time. Any
 * result starting "UNKNOWN" means no server was found.
 */
#include "objects/udp_broadcaster.h"

#include <cerrno>

#include "objects/hall_protocol.h"
#include "platform/udp_client.h"

namespace {

// Waits in milliseconds, so the broadcast rounds wait at most 2 × 333 plus 100, about 766 ms in
// all.
constexpr int kLocalWaitMs = 100;
constexpr int kBroadcastWaitMs = 333;
constexpr int kBroadcasts = 2;

bool IsDiscoverySpec(const std::string& serverText) {
    return serverText.empty() || serverText == "auto" || serverText == "AUTO";
}

bool IsAnswer(const std::string& answer) { return !answer.empty() && answer != "UNKNOWN"; }

}  // namespace

TAEOS_UDPBroadcaster::TAEOS_UDPBroadcaster(int port_) : port(port_), udp(std::make_unique<platform::UdpClient>()) {}

TAEOS_UDPBroadcaster::~TAEOS_UDPBroadcaster() = default;

void TAEOS_UDPBroadcaster::Interrupt() { udp->Interrupt(); }

std::string TAEOS_UDPBroadcaster::Discover() {
    if (!IsDiscoverySpec(serverSpec)) return hallprotocol::kHost + serverSpec + " " + std::to_string(port);

    std::string answer;
    // Any failure here, or an empty answer, falls through to broadcasting.
    if (!udp->SetBroadcast(false) || !udp->SendTo(localHost, port, hallprotocol::kLost) ||
        udp->Receive(answer, kLocalWaitMs) == platform::UdpClient::Received::Error)
        answer = "UNKNOWN";
    if (IsAnswer(answer)) return answer;

    if (!udp->SetBroadcast(true)) return "UNKNOWN: Broadcast failed";
    for (int i = 0; i < kBroadcasts; ++i) {
        if (!udp->SendTo(broadcastAddress, port, hallprotocol::kLost))
            return udp->LastError() == EHOSTUNREACH ? "UNKNOWN: Error 10065" : "UNKNOWN: Error ?????";
        switch (udp->Receive(answer, kBroadcastWaitMs)) {
        case platform::UdpClient::Received::Error:
            return "UNKNOWN: Error ?????";
        case platform::UdpClient::Received::Datagram:
            // An empty or "UNKNOWN" datagram counts as no answer, and the loop sends again.
            if (IsAnswer(answer)) return answer;
            break;
        case platform::UdpClient::Received::Timeout:
            break;
        }
    }
    return "UNKNOWN";
}
