#pragma once
// The arbiter's pages on the web server: "/arbiter/login", the console "/arbiter" with
// the live boards, its changes (POST, each with the session cookie and the CSRF token in
// the X-CSRF-Token header), "/arbiter/log" and "/arbiter/log.csv". Who may call a route is
// checked from the request's head, before its body is read; everything a browser sends is
// checked before anything changes; every change goes into the audit trail.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace rumoserver {

class Arbiters;
class AuditTrail;
class GameKeeper;
class GamesThread;
class HallFeed;
class HttpRouter;
class LoginQueue;
class Rounds;
class ServerLog;

struct ArbiterSite {
    Arbiters& arbiters;
    AuditTrail& trail;
    GameKeeper& games;
    GamesThread& gamesThread;  // where every change of a game runs
    Rounds& rounds;
    HallFeed& live;                      // the boards without the public delay, and their changes
    std::function<void()> roundApplied;  // sends the new pairings to the hall programs
    ServerLog* log = nullptr;            // where an upload read as Windows-1252 is noted
    std::string hallNotice = {};         // what the console shows about the hall link; "" for nothing
    // How long a request waits for the games' thread before it is answered 503.
    std::chrono::milliseconds gamesWait{5000};
    std::shared_ptr<LoginQueue> logins{};  // made by AddArbiterRoutes
};

inline constexpr const char* kSessionCookie = "rumo_arbiter";

void AddArbiterRoutes(HttpRouter& router, ArbiterSite site);

}  // namespace rumoserver
