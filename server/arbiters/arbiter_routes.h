#pragma once
// The arbiter's pages on the web server: "/arbiter/login", the console "/arbiter" with
// the live boards, its changes (POST, each with the session cookie and the CSRF token),
// "/arbiter/log" and "/arbiter/log.csv". Everything a browser sends is checked before
// anything changes; every change goes into the audit trail.

#include <functional>
#include <memory>

namespace rumoserver {

class Arbiters;
class AuditTrail;
class GameKeeper;
class HallFeed;
class HttpRouter;
class Rounds;

struct ArbiterSite {
    Arbiters& arbiters;
    AuditTrail& trail;
    GameKeeper& games;
    Rounds& rounds;
    HallFeed& live;                      // the boards without the public delay, and their changes
    std::function<void()> roundApplied;  // sends the new pairings to the hall programs
};

inline constexpr const char* kSessionCookie = "rumo_arbiter";

void AddArbiterRoutes(HttpRouter& router, ArbiterSite site);

}  // namespace rumoserver
